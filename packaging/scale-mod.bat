@echo off
setlocal DisableDelayedExpansion
rem Tessam @PROJECT_VERSION@: drop one or more mod folders onto this file.
rem It shows what Tessam would change in them, asks whether to apply it,
rem and changes the scripts only if you answer Y.
rem
rem The multipliers: edit the next line, then save this file. The options
rem are listed in README.txt, beside this file.
set "MULTIPLIERS=-maxcondition 2 -speed 1.5"

rem Nothing below this line needs editing.

rem Read while delayed expansion is off, so that a "!" in a path stays.
set "here=%~dp0"
set "self=%~f0"
set arguments=%*
set "quote=""

setlocal EnableDelayedExpansion
set "targets=!arguments!"
set "ends_cmd="

rem Explorer starts a batch file that folders are dropped on as
rem   cmd.exe /c ""C:\Tools\Tessam\scale-mod.bat" C:\Mods\A&B "C:\My Mods\C""
rem quoting only the paths that hold a blank. cmd then cuts the arguments
rem at a "&" outside quotes (and runs the rest as a command of its own) and
rem takes a "^" away; its own command line still holds every path whole, so
rem where that line is such a drop onto this file, the paths are read from it.
set "line=!cmdcmdline!"
if not defined line goto paths_taken
set "text=!line:*/c =!"
if "!text!"=="!line!" goto paths_taken
rem Started by cmd /c, which would run whatever stands after a "&" once this
rem file is done: such a cmd ends here, whatever became of the paths.
set "ends_cmd=1"
set "text=!text:~1,-1!"
set "batch="
set "found="
call :split
if /i not "!batch!"=="!self!" goto paths_taken
set "targets=!found!"
:paths_taken

if not defined targets goto usage
if not exist "!here!tessam-preview.exe" goto missing_programs
if not exist "!here!tessam.exe" goto missing_programs

echo Previewing with the multipliers: !MULTIPLIERS!
echo.
"!here!tessam-preview.exe" !targets! !MULTIPLIERS!
set "status=!errorlevel!"
echo.
if "!status!"=="0" goto ask
if "!status!"=="2" goto warn
if "!status!"=="1" goto refused
echo The preview was stopped. Nothing was changed.
goto finish

:refused
echo The preview refused the command line ^(see above^). Nothing was changed.
echo Check the multipliers on the MULTIPLIERS line near the top of
echo scale-mod.bat ^(right-click it, Edit^).
goto finish

:warn
echo The preview ended with status 2: a folder was not found, or a script or
echo folder would fail ^(the lines above say which^). The rest would still be
echo changed.
echo.

:ask
call :set_errorlevel 255
choice /C YN /N /M "Apply these changes? [Y/N]"
set "answer=!errorlevel!"
if "!answer!"=="1" goto apply
if "!answer!"=="2" goto declined
rem choice could not ask (it is missing, or takes another form): ask for a
rem line instead.
set "reply="
set /p "reply=Apply these changes? [Y/N] "
if /i "!reply!"=="Y" goto apply

:declined
echo Nothing was changed.
set "status=0"
goto finish

:apply
echo.
"!here!tessam.exe" !targets! !MULTIPLIERS!
set "status=!errorlevel!"
echo.
if "!status!"=="0" echo Done. Dropping the same folders again would scale them once more.
if "!status!"=="2" echo Done, but not everything: the lines above say what was left as it was.
goto finish

:missing_programs
echo scale-mod.bat must stay in the folder that holds tessam.exe and
echo tessam-preview.exe. Nothing was changed.
set "status=1"
goto finish

:usage
echo Drop one or more mod folders onto scale-mod.bat: it shows what Tessam
echo would change in them, asks whether to apply it, and changes the scripts
echo only if you answer Y.
echo.
echo The multipliers it uses: !MULTIPLIERS!
echo To change them, edit the MULTIPLIERS line near the top of scale-mod.bat
echo ^(right-click it, Edit^). Keep a copy of the mod first.
set "status=0"

:finish
echo.
pause
rem After a drop, all of cmd ends here: what follows a "&" in a path on its
rem line must not run as a command.
if defined ends_cmd exit !status!
exit /b !status!

:set_errorlevel
exit /b %1

:split
rem Splits text at the blanks outside double quotes: the first path into
rem batch, each one after it, quoted, into found.
set "piece="
set "quoted="
set "more=1"
for /L %%i in (0,1,8191) do if defined more (
    set "c=!text:~%%i,1!"
    if not defined c (
        set "more="
    ) else if "!c!"=="!quote!" (
        if defined quoted (set "quoted=") else set "quoted=1"
    ) else if "!c!!quoted!"==" " (
        if defined piece call :take_piece
    ) else (
        set "piece=!piece!!c!"
    )
)
if defined piece call :take_piece
exit /b

:take_piece
rem A backslash before a closing quote would keep the quote: doubled, it
rem stays one backslash.
if "!piece:~-1!"=="\" set "piece=!piece!\"
if defined batch (
    set "found=!found! "!piece!""
) else (
    set "batch=!piece!"
)
set "piece="
exit /b
