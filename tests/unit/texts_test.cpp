/*
 * Pins every user-facing text of the texts table to the exact characters users see, and checks
 * that values put into a text's places come out unchanged. pinnedTexts builds one row per entry.
 * Constants are turned into std::string, and functions are called with values distinct enough that
 * a swapped or dropped place changes the result. The first test compares each row and names the
 * entry on a mismatch. The other two put in values that look like places or printf conversions,
 * empty values, and wide strings holding non-ASCII characters.
 */
#include "settings/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tessam {
namespace {

// One row of the pinned table; pinnedTexts builds the rows fresh each time it is called.
struct Pinned {
    // Name printed beside a failed comparison. For counted entries it also carries the count, as
    // in "scripts 1", so each row of a plural form can be told apart.
    const char* entry;
    // The text the entry gives: a constant converted to std::string, or the result of calling the
    // entry with the row's values.
    std::string filled;
    // The literal users are expected to see, including any trailing newline. Full lines end in
    // "\n", while fragments such as reasons, subjects and separators do not, because they are put
    // into other lines.
    std::string expected;
};

// Each entry of the table, filled with values that tell its places apart,
// against the line users see. The end-to-end suites hold the same lines in
// their own words; this fails first, and names the entry.
std::vector<Pinned> pinnedTexts() {
    using namespace texts;
    // Rows keep a few rules a change must respect. helpText and usageText end without a newline,
    // while both undo help texts end with one. Reasons are bare fragments that lines such as
    // failedToUpdate or skippedCall put after ": ". Counted words say "no" for zero, except
    // scripts(0), which gives "0 scripts", and skippedScripts(0), which gives "none skipped". The
    // noOptionBecauseMeant row passes oneDash and lowerCase joined by reasonSeparator by hand, and
    // its output wraps that reason in parentheses.
    return {
        {"runProgram", std::string(runProgram), "tessam"},
        {"previewProgram", std::string(previewProgram), "tessam-preview"},
        {"undoProgram", std::string(undoProgram), "tessam-undo"},
        {"versionLine", versionLine("tessam", "1.0.0"), "tessam 1.0.0\n"},
        {"helpText", std::string(helpText),
         "Tessam By Tolvrin (Hasselbry)\n"
         "Tessam TargetFiles [Args]\n"
         "\n"
         "Args\n"
         "-help              Displays this help information\n"
         "-option m          Sets the Mulitplyer for option to m, m can't be 1\n"
         "\n"
         "Options\n"
         "-maxcondition      SetMaxCondition\n"
         "-reloaddelay       SetReloadDelay\n"
         "-maxready          SetMaxReady\n"
         "-cooldowntime      SetCooldownTime\n"
         "-maxdamage         SetMaxDamage\n"
         "-maxdistance       SetMaxDamageDistance\n"
         "-maxcharge         SetMaxCharge\n"
         "-minfiringcharge   SetMinFiringCharge\n"
         "-rechargerate      SetRechargeRate\n"
         "-dischargerate     SetNormaDischargeRate\n"
         "-maxshields        SetMaxShields\n"
         "-shieldcharge      SetShieldChargePerSecond\n"
         "-maxtorpedos       SetMaxTorpedos\n"
         "-repairpoints      SetMaxRepairPoints\n"
         "-repairteams       SetNumRepairTeams\n"
         "-sensor            SetBaseSensorRange\n"
         "-probes            SetMaxProbes\n"
         "-accel             SetMaxAccel\n"
         "-angaccel          SetMaxAngularAccel\n"
         "-speed             SetMaxSpeed\n"
         "-angvelocity       SetMaxAngularVelocity"},
        {"usageText", std::string(usageText),
         "Tessam By Tolvrin (Hasselbry)\nTessam TargetFiles [Args]\nFor Help use \"Tessam -help\""},
        {"undoHelpText", std::string(undoHelpText),
         "Tessam By Tolvrin (Hasselbry)\n"
         "tessam-undo TargetFiles\n"
         "\n"
         "Takes back the newest run of tessam recorded in the folders named and\n"
         "below them: each script that run replaced gets its old file back, with\n"
         "its bytes, time, owner and permissions. A second undo takes back the run\n"
         "before it. A script changed since that run is left as it is, and its old\n"
         "file stays in the journal (.tessam) of the folder named to that run.\n"},
        {"undoUsageText", std::string(undoUsageText),
         "Tessam By Tolvrin (Hasselbry)\ntessam-undo TargetFiles\n"
         "For Help use \"tessam-undo -help\"\n"},

        {"invalidValue", invalidValue("2x", "-speed"), "Invalid value \"2x\" for -speed\n"},
        {"nothingChanged", std::string(nothingChanged), "Nothing was changed.\n"},
        {"optionLast", optionLast("-speed"),
         "Hint: -speed is the last argument, so it has no multiplier.\n"},
        {"noOption", noOption("-x"), "Hint: -x is no option.\n"},
        {"noOptionMeant", noOptionMeant("-sped", "\"-speed 2\""),
         "Hint: -sped is no option; did you mean \"-speed 2\"?\n"},
        {"noOptionBecauseMeant",
         noOptionBecauseMeant("--Speed", "options begin with one -; option names are in lower case",
                              "\"-speed m\""),
         "Hint: --Speed is no option (options begin with one -; option names are in lower case); "
         "did you mean \"-speed m\"?\n"},
        {"reasonSeparator", std::string(reasonSeparator), "; "},
        {"listedInHelp", listedInHelp("aaccel"),
         "the help text lists it, but the option is -aaccel"},
        {"oneDash", std::string(oneDash), "options begin with one -"},
        {"lowerCase", std::string(lowerCase), "option names are in lower case"},
        {"multiplierApart", std::string(multiplierApart),
         "a multiplier is an argument of its own, after its option"},
        {"suggestedCommand", suggestedCommand("speed", "3"), "\"-speed 3\""},
        {"suggestedOption", suggestedOption("help"), "\"-help\""},
        {"listSeparator", std::string(listSeparator), ", "},
        {"lastListSeparator", std::string(lastListSeparator), " or "},
        {"runOptionInUndo", runOptionInUndo("-speed"),
         "Hint: -speed is an option of tessam; tessam-undo takes a run back as it was, with no "
         "options.\n"},
        {"multiplierOfOne", multiplierOfOne("-speed", "1"),
         "Hint: a multiplier of 1 changes nothing, so this -speed was dropped and the 1 after it "
         "was taken for a target.\n"},
        {"backslashBeforeQuote", backslashBeforeQuote("C:\\Mods\" -speed 2"),
         "Hint: C:\\Mods\" -speed 2 holds a \": on Windows a \\ before a closing \" keeps that "
         "quote, so \"C:\\My Mods\\ships\\\" takes in the rest of the line; leave the last \\ "
         "out: \"C:\\My Mods\\ships\".\n"},
        {"singleQuotesKept", singleQuotesKept("'My Mods'", "\"My Mods\""),
         "Hint: 'My Mods' keeps its single quotes: on Windows only double quotes hold words "
         "together, as in \"My Mods\".\n"},
        {"doubleQuoted", doubleQuoted("My Mods"), "\"My Mods\""},
        {"nothingNamed", std::string(nothingNamed),
         "Hint: name the folders or scripts to update and an option with its multiplier, such as "
         "\"ships -maxcondition 2\".\n"},
        {"noMultiplier", std::string(noMultiplier),
         "Hint: no option was given a multiplier, so nothing would change; add one, such as "
         "\"-maxcondition 2\" (-help lists them all).\n"},
        {"noTarget", std::string(noTarget),
         "Hint: no folder or script was named; add the ones to update, such as \"ships\".\n"},

        {"targetMissing", targetMissing("mods/gone"),
         "The File or Directory (mods/gone) dosen't exist.\n"},
        {"searching", searching("py", "mods"), "Searching for .py file's in mods...\n"},
        {"notAScript", notAScript("notes.txt"), "Skipped notes.txt: not a .py file\n"},
        {"foundFolder", foundFolder("mods/ships"), "Found Directory mods/ships\n"},
        {"folderLeadsBack", folderLeadsBack("mods/ships/loop", "mods"),
         "Skipped Directory mods/ships/loop: it leads back to mods\n"},
        {"folderLeadsOutside", folderLeadsOutside("mods/out"),
         "Skipped Directory mods/out: it leads outside the folders named\n"},
        {"leadsOutside", std::string(leadsOutside), "it leads outside the folders named"},
        {"failedToSearch", failedToSearch("mods/locked", "Permission denied"),
         "Failed to search mods/locked: Permission denied\n"},
        {"changedWhileSearched", std::string(changedWhileSearched),
         "it was changed while it was being searched"},

        {"found", found("mods/ship.py"), "Found mods/ship.py\n"},
        {"updating", updating("mods/ship.py"), "Updating mods/ship.py...\n"},
        {"failedToUpdate", failedToUpdate("mods/ship.py", "No space left on device"),
         "Failed to update mods/ship.py: No space left on device\n"},
        {"receivesReports", receivesReports("log.py"),
         "Skipped log.py: this run's reports are written to it\n"},
        {"utf16Text", utf16Text("wide.py"), "Skipped wide.py: the file is UTF-16 text\n"},
        {"interrupted", std::string(interrupted), "interrupted"},
        {"readOnly", std::string(readOnly), "the file is read-only"},
        {"notRegularFile", std::string(notRegularFile), "not a regular file"},
        {"heldByAnotherRun", std::string(heldByAnotherRun), "another run is updating it"},
        {"changedMeanwhile", std::string(changedMeanwhile),
         "it was changed while it was being updated"},

        {"changed", changed("SetMaxCondition", "Hull", "5000.000000", "10000.000000"),
         "Changed SetMaxCondition of Hull from 5000.000000 to 10000.000000\n"},
        {"skippedCall", skippedCall("SetMaxSpeed", "Impulse", "the old value is out of range"),
         "Skipped SetMaxSpeed of Impulse: the old value is out of range\n"},
        {"indexedSubject", indexedSubject("Torp", "0"), "Torp(0)"},
        {"truncatedSubject", truncatedSubject("VeryLongName"), "VeryLongName..."},
        {"noClosingParenthesis", std::string(noClosingParenthesis),
         "the call has no closing parenthesis"},
        {"laterCall", std::string(laterCall), "only the first call on a line is scaled"},
        {"dottedObject", std::string(dottedObject), "the object's name holds a dot"},
        {"callObject", std::string(callObject), "the object is a call, not a name"},
        {"nulInLine", std::string(nulInLine), "the line holds a NUL character"},
        {"notIndexedCall", notIndexedCall("SetMaxShields"),
         "the call is not written as SetMaxShields(index, value)"},
        {"notANumber", notANumber("x * 2"), "\"x * 2\" is not a number"},
        {"oldOutOfRange", std::string(oldOutOfRange), "the old value is out of range"},
        {"scaledOutOfRange", std::string(scaledOutOfRange), "the scaled value is out of range"},
        {"newLineTooLong", newLineTooLong(4095),
         "the new line would be longer than 4095 characters"},
        {"lineTooLong", lineTooLong(4095), "the line is longer than 4095 characters"},

        {"refusedCopy", refusedCopy("a.py.tessam.tempfile"),
         "a.py.tessam.tempfile is a link or not a regular file"},
        {"copyOfAnotherUser", copyOfAnotherUser("a.py.tessam.tempfile"),
         "its copy a.py.tessam.tempfile belongs to another user"},
        {"copyRemovedByAnother", copyRemovedByAnother("a.py.tessam.tempfile"),
         "its copy a.py.tessam.tempfile was removed by another program"},
        {"copyReplacedByAnother", copyReplacedByAnother("a.py.tessam.tempfile"),
         "its copy a.py.tessam.tempfile was replaced by another program"},
        {"closedAlready", closedAlready("a.py.tessam.tempfile"),
         "a.py.tessam.tempfile was closed already"},
        {"cutShortWhileWritten", cutShortWhileWritten("a.py.tessam.tempfile"),
         "a.py.tessam.tempfile was cut short while it was being written"},
        {"changedWhileWritten", changedWhileWritten("a.py.tessam.tempfile"),
         "a.py.tessam.tempfile was changed while it was being written"},
        {"changedWhilePublished", changedWhilePublished("a.py.tessam.tempfile"),
         "a.py.tessam.tempfile was changed while it was being published"},
        {"copyNotRemoved", copyNotRemoved("a.py.tessam.tempfile", "Device or resource busy"),
         "its copy a.py.tessam.tempfile could not be removed: Device or resource busy"},
        {"copyNotRemovedAfter",
         copyNotRemovedAfter("Input/output error", "a.py.tessam.tempfile", "Read-only file system"),
         "Input/output error; its copy a.py.tessam.tempfile could not be removed: Read-only file "
         "system"},
        {"finishedCopyStays", finishedCopyStays("the file is read-only", "a.py.tessam.tempfile"),
         "the file is read-only; the finished copy stays beside it as a.py.tessam.tempfile"},
        {"copyNotPutBack", copyNotPutBack("mods/.tessam/a", "000001-1.kept", "Permission denied"),
         "mods/.tessam/a could not be put back from 000001-1.kept: Permission denied"},
        {"replacedAfterUpdate", std::string(replacedAfterUpdate),
         "another program replaced it after it was updated"},
        {"replacedAfterUpdateOldKept", replacedAfterUpdateOldKept("mods/.tessam/000001-1.kept"),
         "another program replaced it after it was updated; its old file is kept as "
         "mods/.tessam/000001-1.kept"},
        {"oldFileKeptAfter",
         oldFileKeptAfter("it was changed while it was being updated", "mods/.tessam/000001-1.kept",
                          "Permission denied"),
         "it was changed while it was being updated; its old file is kept as "
         "mods/.tessam/000001-1.kept: Permission denied"},
        {"errorNumber", errorNumber(1392), "error 1392"},

        {"notOnThisFileSystem", notOnThisFileSystem("mods/.tessam"),
         "mods/.tessam is not on this file system"},
        {"belongsToAnotherUser", belongsToAnotherUser("mods/.tessam"),
         "mods/.tessam belongs to another user"},
        {"linkOrNotFolder", linkOrNotFolder("mods/.tessam"),
         "mods/.tessam is a link or not a folder"},
        {"journalNotMade", std::string(journalNotMade), "its journal could not be made"},
        {"diskFull", std::string(diskFull), "the disk is full"},
        {"notInJournal", std::string(notInJournal), "not in the journal"},
        {"dryRunRestoresNothing", std::string(dryRunRestoresNothing), "a dry run restores nothing"},
        {"noUndoKept", noUndoKept("mods/ship.py", "the disk is full"),
         "Note: no undo kept for mods/ship.py: the disk is full\n"},
        {"scaledAgain", scaledAgain("mods/ship.py", "2026-12-17 10:42:03", "-maxcondition 2"),
         "Note: mods/ship.py was scaled by the run of 2026-12-17 10:42:03 (-maxcondition 2); this "
         "run scales it again.\n"},
        {"journalKeepsRuns", journalKeepsRuns("mods", 10, "2026-12-17 10:42:03"),
         "Note: the journal of mods keeps the last 10 runs; the run of 2026-12-17 10:42:03 was "
         "removed.\n"},
        {"diskFullRunRemoved", diskFullRunRemoved("2026-12-17 10:42:03", "mods"),
         "Note: the disk is full; the run of 2026-12-17 10:42:03 was removed from the journal of "
         "mods.\n"},

        {"scaledTwice", scaledTwice("mods/ship.py"), "Note: mods/ship.py would be scaled twice\n"},
        {"leftoverCopy", leftoverCopy("mods/ship.py.tessam.tempfile"),
         "Note: leftover copy mods/ship.py.tessam.tempfile\n"},

        {"runInterrupted", std::string(runInterrupted), "Run interrupted\n"},
        {"reportsNotWritten", reportsNotWritten("No space left on device"),
         "Reports could not be written: No space left on device\n"},
        {"done", done("no scripts, no failures"), "Done: no scripts, no failures.\n"},
        {"doneBeforeInterruption", doneBeforeInterruption("no scripts, no failures"),
         "Done before the interruption: no scripts, no failures.\n"},
        {"previewDone", previewDone("no scripts, no failures"),
         "Preview: no scripts, no failures; nothing was written.\n"},
        {"previewBeforeInterruption", previewBeforeInterruption("no scripts, no failures"),
         "Preview before the interruption: no scripts, no failures; nothing was written.\n"},
        {"noScripts", std::string(noScripts), "no scripts"},
        {"noChangesIn", noChangesIn("3 scripts"), "no changes in 3 scripts"},
        {"changesIn", changesIn("2 changes", 1, "3 scripts"), "2 changes in 1 of 3 scripts"},
        {"scripts 0", scripts(0), "0 scripts"},
        {"scripts 1", scripts(1), "1 script"},
        {"scripts 2", scripts(2), "2 scripts"},
        {"changes 0", changes(0), "no changes"},
        {"changes 1", changes(1), "1 change"},
        {"changes 2", changes(2), "2 changes"},
        {"skippedCalls 0", skippedCalls(0), "no skipped calls"},
        {"skippedCalls 1", skippedCalls(1), "1 skipped call"},
        {"skippedCalls 2", skippedCalls(2), "2 skipped calls"},
        {"failures 0", failures(0), "no failures"},
        {"failures 1", failures(1), "1 failure"},
        {"failures 2", failures(2), "2 failures"},
        {"targetsNotFound 1", targetsNotFound(1), "1 target not found"},
        {"targetsNotFound 2", targetsNotFound(2), "2 targets not found"},

        {"undoInterrupted", std::string(undoInterrupted), "Undo interrupted\n"},
        {"noRunToTakeBack", noRunToTakeBack("mods, other"),
         "No run to take back in mods, other.\n"},
        {"journalNotRead", journalNotRead("mods", "Permission denied"),
         "Failed to read the journal of mods: Permission denied\n"},
        {"restored", restored("mods/ship.py", "2026-12-17 10:42:03", "-maxcondition 2"),
         "Restored mods/ship.py (the run of 2026-12-17 10:42:03: -maxcondition 2)\n"},
        {"changedSinceRun",
         changedSinceRun("mods/ship.py", "2026-12-17 10:42:03", "mods/.tessam/000001-1.kept"),
         "Skipped mods/ship.py: changed since the run of 2026-12-17 10:42:03; its old file is "
         "kept as mods/.tessam/000001-1.kept\n"},
        {"goneSinceRun", goneSinceRun("mods/ship.py", "mods/.tessam/000001-1.kept"),
         "Skipped mods/ship.py: it is gone; its old file is kept as mods/.tessam/000001-1.kept\n"},
        {"keptFileGone", keptFileGone("mods/ship.py", "mods/.tessam/000001-1.kept"),
         "Skipped mods/ship.py: its old file mods/.tessam/000001-1.kept is gone from the "
         "journal\n"},
        {"failedToRestore",
         failedToRestore("mods/ship.py", "Permission denied", "mods/.tessam/000001-1.kept"),
         "Failed to restore mods/ship.py: Permission denied; its old file is kept as "
         "mods/.tessam/000001-1.kept\n"},
        {"runNotMarked", runNotMarked("mods/.tessam", "No space left on device"),
         "Failed to mark the run taken back in mods/.tessam: No space left on device\n"},
        {"undone", undone("1 script restored, none skipped, no failures"),
         "Undone: 1 script restored, none skipped, no failures.\n"},
        {"undoneBeforeInterruption",
         undoneBeforeInterruption("1 script restored, none skipped, no failures"),
         "Undone before the interruption: 1 script restored, none skipped, no failures.\n"},
        {"scriptsRestored 0", scriptsRestored(0), "no scripts restored"},
        {"scriptsRestored 1", scriptsRestored(1), "1 script restored"},
        {"scriptsRestored 2", scriptsRestored(2), "2 scripts restored"},
        {"skippedScripts 0", skippedScripts(0), "none skipped"},
        {"skippedScripts 1", skippedScripts(1), "1 skipped"},
        {"skippedScripts 2", skippedScripts(2), "2 skipped"},

        {"startedOnItsOwn", startedOnItsOwn("tessam", "C:\\Tools\\tessam.exe"),
         "\r\ntessam is a command-line program: it is started from a Command Prompt, with the "
         "folders or scripts to update and the options to apply.\r\n"
         "To open a Command Prompt in your mod's folder, type cmd into the address bar of its "
         "Explorer window and press Enter; then type, for example:\r\n"
         "    \"C:\\Tools\\tessam.exe\" ships -maxcondition 2\r\n"
         "Press any key to close this window.\r\n"},
    };
}

// Uses EXPECT_EQ rather than ASSERT_EQ, so one run of the suite reports every entry that differs
// instead of stopping at the first.
TEST(Texts, EachEntryFilledIsTheLineUsersSee) {
    // The range-for keeps the returned vector alive for the whole loop. The summary rows show how
    // a closing line is built from pieces: done("no scripts, no failures") adds "Done: " before it
    // and ".\n" after it. previewDone adds "Preview: " before it and "; nothing was written.\n"
    // after it. changesIn("2 changes", 1, "3 scripts") gives "2 changes in 1 of 3 scripts".
    for (const Pinned& pinned : pinnedTexts()) {
        // The streamed entry name goes only into the failure message, so a mismatch says which row
        // it was.
        EXPECT_EQ(pinned.filled, pinned.expected) << pinned.entry;
    }
}

// A path or a script's text may hold what looks like a place, or a printf
// conversion; it is printed as it is, and the places after it still fill.
TEST(Texts, AValueIsPutInAsItIs) {
    // The path holds a brace-wrapped place name and printf conversions, including %n. The expected
    // line shows them copied through literally, and the second value still lands in the reason's
    // place rather than being shifted or swallowed.
    EXPECT_EQ(texts::failedToUpdate("mods/{script}/%s%n.py", "{reason}"),
              "Failed to update mods/{script}/%s%n.py: {reason}\n");
    // Empty values leave their places empty with the surrounding spaces kept, which gives two
    // spaces after "of" and a line ending in "to \n". A value that spells a place name, "{old}",
    // is not filled again.
    EXPECT_EQ(texts::changed("SetMaxCondition", "", "{old}", ""),
              "Changed SetMaxCondition of  from {old} to \n");
}

// The Windows console is written in UTF-16: a path in any script is handed
// on as it is, and only the table's own letters are widened.
TEST(Texts, AWideTextKeepsItsValuesAsTheyAre) {
    // widened takes wide strings and returns a wide string. The expected text matches the narrow
    // pinned row character for character: the fixed words are widened around the path, and the
    // path's non-ASCII characters pass through unchanged. As in the narrow form, lines end in
    // "\r\n" and the example command wraps the path in double quotes.
    EXPECT_EQ(
        texts::startedOnItsOwn.widened(L"tessam", L"C:\\Mods\\\u00e9\u4e16\\tessam.exe"),
        L"\r\ntessam is a command-line program: it is started from a Command Prompt, with the "
        L"folders or scripts to update and the options to apply.\r\n"
        L"To open a Command Prompt in your mod's folder, type cmd into the address bar of its "
        L"Explorer window and press Enter; then type, for example:\r\n"
        L"    \"C:\\Mods\\\u00e9\u4e16\\tessam.exe\" ships -maxcondition 2\r\n"
        L"Press any key to close this window.\r\n");
}

} // namespace
} // namespace tessam
