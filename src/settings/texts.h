/*
 * Holds the wording of every printed text as a compile-time constant. Fixed texts are plain
 * string_views. A Format<N> has N named places in braces, and a Counted holds the wordings of one
 * number. Texts nest inside one another: a bare reason such as readOnly fills the {reason} place
 * of a full line such as failedToUpdate. In the same way, the hint pieces fill the {reasons} and
 * {commands} places of noOptionBecauseMeant, joined by the separators defined here. The number N
 * of each Format matches the places written in its text, as versionLine's two, {program} and
 * {version}.
 */
#pragma once

// Every text the programs print, and the reasons that go into them: the
// one place their wording is changed. Each is a constant, or a format whose
// places are filled by the line that prints it (text_format.h). A reason
// is what follows "Failed to update <script>: " and the like, and ends in no
// newline; a line ends in its own. Here, below every layer that prints, so
// that the platform's own reasons are worded here too.

#include "settings/text_format.h"

#include <string_view>

namespace tessam::texts {

// The programs, as their version lines and their console windows name them.
inline constexpr std::string_view runProgram = "tessam";
inline constexpr std::string_view previewProgram = "tessam-preview";
inline constexpr std::string_view undoProgram = "tessam-undo";
// With runProgram and a version of 1.2, this prints "tessam 1.2" and a newline.
inline constexpr Format<2> versionLine{"{program} {version}\n"};

// Printed verbatim and without a final newline: the prompt that follows
// continues on the last line, as users of the tool have always seen it.
// clang-format off
inline constexpr std::string_view helpText = "Tessam By Tolvrin (Hasselbry)\n"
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
                                             "-angvelocity       SetMaxAngularVelocity";

// Like helpText, it has no final newline, and it points the user to -help for the full option
// list.
inline constexpr std::string_view usageText = "Tessam By Tolvrin (Hasselbry)\n"
                                              "Tessam TargetFiles [Args]\n"
                                              "For Help use \"Tessam -help\"";

// The undo's end in a newline: nothing waits on their last line.
inline constexpr std::string_view undoHelpText =
    "Tessam By Tolvrin (Hasselbry)\n"
    "tessam-undo TargetFiles\n"
    "\n"
    "Takes back the newest run of tessam recorded in the folders named and\n"
    "below them: each script that run replaced gets its old file back, with\n"
    "its bytes, time, owner and permissions. A second undo takes back the run\n"
    "before it. A script changed since that run is left as it is, and its old\n"
    "file stays in the journal (.tessam) of the folder named to that run.\n";

// Points to tessam-undo's own -help, so the hint leads to undoHelpText and not to tessam's
// helpText.
inline constexpr std::string_view undoUsageText =
    "Tessam By Tolvrin (Hasselbry)\n"
    "tessam-undo TargetFiles\n"
    "For Help use \"tessam-undo -help\"\n";
// clang-format on

// What a command line is refused for, and the hints that go with it.
inline constexpr Format<2> invalidValue{"Invalid value \"{value}\" for {option}\n"};
// A full line that needs no places, so it can stand after any of the hints below, each of which
// ends in its own newline.
inline constexpr std::string_view nothingChanged = "Nothing was changed.\n";
inline constexpr Format<1> optionLast{
    "Hint: {argument} is the last argument, so it has no multiplier.\n"};
inline constexpr Format<1> noOption{"Hint: {argument} is no option.\n"};
inline constexpr Format<2> noOptionMeant{
    "Hint: {argument} is no option; did you mean {commands}?\n"};
// The bare texts that follow end in no newline. They are the pieces that fill {reasons} and
// {commands} here and in noOptionMeant.
inline constexpr Format<3> noOptionBecauseMeant{
    "Hint: {argument} is no option ({reasons}); did you mean {commands}?\n"};
// Two reasons joined this way read "(option names are in lower case; options begin with one -)".
inline constexpr std::string_view reasonSeparator = "; ";
// {option} takes the name without its dash, because the text writes the dash itself. The same
// holds for suggestedCommand and suggestedOption.
inline constexpr Format<1> listedInHelp{"the help text lists it, but the option is -{option}"};
inline constexpr std::string_view oneDash = "options begin with one -";
inline constexpr std::string_view lowerCase = "option names are in lower case";
inline constexpr std::string_view multiplierApart =
    "a multiplier is an argument of its own, after its option";
// With maxcondition and 2, this reads "-maxcondition 2" in double quotes, the form that the hints'
// own examples take.
inline constexpr Format<2> suggestedCommand{"\"-{option} {multiplier}\""};
inline constexpr Format<1> suggestedOption{"\"-{option}\""};
// "a", "a or b", "a, b or c".
inline constexpr std::string_view listSeparator = ", ";
// A list of one suggestion needs neither separator. Two suggestions take only this one, and longer
// lists take listSeparator before it.
inline constexpr std::string_view lastListSeparator = " or ";
inline constexpr Format<1> runOptionInUndo{"Hint: {argument} is an option of tessam; tessam-undo "
                                           "takes a run back as it was, with no options.\n"};
// Words the rule that helpText gives for "-option m": m can't be 1.
inline constexpr Format<2> multiplierOfOne{
    "Hint: a multiplier of 1 changes nothing, so this {option} was dropped and the {value} "
    "after it was taken for a target.\n"};
inline constexpr Format<1> backslashBeforeQuote{
    "Hint: {argument} holds a \": on Windows a \\ before a closing \" keeps that quote, so "
    "\"C:\\My Mods\\ships\\\" takes in the rest of the line; leave the last \\ out: "
    "\"C:\\My Mods\\ships\".\n"};
// doubleQuoted below gives the double-quoted form that fits {quoted}.
inline constexpr Format<2> singleQuotesKept{
    "Hint: {typed} keeps its single quotes: on Windows only double quotes hold words "
    "together, as in {quoted}.\n"};
inline constexpr Format<1> doubleQuoted{"\"{text}\""};
// Of these three, nothingNamed covers a line that lacks both pieces, and noMultiplier and noTarget
// each cover a line that lacks one of them.
inline constexpr std::string_view nothingNamed =
    "Hint: name the folders or scripts to update and an option with its multiplier, such as "
    "\"ships -maxcondition 2\".\n";
inline constexpr std::string_view noMultiplier =
    "Hint: no option was given a multiplier, so nothing would change; add one, such as "
    "\"-maxcondition 2\" (-help lists them all).\n";
inline constexpr std::string_view noTarget =
    "Hint: no folder or script was named; add the ones to update, such as \"ships\".\n";

// The targets and the walk.
inline constexpr Format<1> targetMissing{"The File or Directory ({target}) dosen't exist.\n"};
// The dot stands outside {extension}, so the place takes a bare extension: py and ships give
// "Searching for .py file's in ships...".
inline constexpr Format<2> searching{"Searching for .{extension} file's in {folder}...\n"};
inline constexpr Format<1> notAScript{"Skipped {target}: not a .py file\n"};
inline constexpr Format<1> foundFolder{"Found Directory {folder}\n"};
inline constexpr Format<2> folderLeadsBack{
    "Skipped Directory {folder}: it leads back to {ancestor}\n"};
inline constexpr Format<1> folderLeadsOutside{
    "Skipped Directory {folder}: it leads outside the folders named\n"};
// The words of folderLeadsOutside as a bare reason, with no folder and no newline, to fill a
// {reason} place such as failedToSearch's.
inline constexpr std::string_view leadsOutside = "it leads outside the folders named";
// {reason} takes a reason from this file, such as changedWhileSearched, or the platform's own
// words, or errorNumber where the platform has none.
inline constexpr Format<2> failedToSearch{"Failed to search {folder}: {reason}\n"};
inline constexpr std::string_view changedWhileSearched =
    "it was changed while it was being searched";

// A script's update.
inline constexpr Format<1> found{"Found {script}\n"};
inline constexpr Format<1> updating{"Updating {script}...\n"};
// {reason} takes one of the bare texts below or a composed one from the copy and journal sections.
// For example, readOnly gives "Failed to update a.py: the file is read-only".
inline constexpr Format<2> failedToUpdate{"Failed to update {script}: {reason}\n"};
inline constexpr Format<1> receivesReports{
    "Skipped {script}: this run's reports are written to it\n"};
inline constexpr Format<1> utf16Text{"Skipped {script}: the file is UTF-16 text\n"};
inline constexpr std::string_view interrupted = "interrupted";
inline constexpr std::string_view readOnly = "the file is read-only";
inline constexpr std::string_view notRegularFile = "not a regular file";
inline constexpr std::string_view heldByAnotherRun = "another run is updating it";
inline constexpr std::string_view changedMeanwhile = "it was changed while it was being updated";

// A line's calls.
inline constexpr Format<4> changed{"Changed {setter} of {subject} from {old} to {new}\n"};
// Together with changed above, this gives lines such as "Changed SetMaxSpeed of ship from 10 to
// 20". The fuzz target reads these lines by their "Changed "/"Skipped " starts, the " of " after
// the setter, and the ": " or " from " after the subject, so those words must stay as they are.
inline constexpr Format<3> skippedCall{"Skipped {setter} of {subject}: {reason}\n"};
// With object hull and index 2, this reads "hull(2)", the form {subject} takes for an indexed
// call.
inline constexpr Format<2> indexedSubject{"{object}({index})"};
// {start} is the part of a subject that is kept, and three dots stand for the rest.
inline constexpr Format<1> truncatedSubject{"{start}..."};
inline constexpr std::string_view noClosingParenthesis = "the call has no closing parenthesis";
inline constexpr std::string_view laterCall = "only the first call on a line is scaled";
inline constexpr std::string_view dottedObject = "the object's name holds a dot";
inline constexpr std::string_view callObject = "the object is a call, not a name";
inline constexpr std::string_view nulInLine = "the line holds a NUL character";
// {setter} takes only the setter's name; the "(index, value)" after it is fixed text.
inline constexpr Format<1> notIndexedCall{"the call is not written as {setter}(index, value)"};
inline constexpr Format<1> notANumber{"\"{value}\" is not a number"};
inline constexpr std::string_view oldOutOfRange = "the old value is out of range";
inline constexpr std::string_view scaledOutOfRange = "the scaled value is out of range";
inline constexpr Format<1> newLineTooLong{
    "the new line would be longer than {capacity} characters"};
// The fuzz target looks for this reason filled with 4095 at the end of a Skipped line, so a change
// of wording here must reach that check too.
inline constexpr Format<1> lineTooLong{"the line is longer than {capacity} characters"};

// The copy beside a script.
inline constexpr Format<1> refusedCopy{"{copy} is a link or not a regular file"};
// {copy} names the copy file that was written beside the script. Each of these texts is a reason
// for failedToUpdate's {reason} place.
inline constexpr Format<1> copyOfAnotherUser{"its copy {copy} belongs to another user"};
inline constexpr Format<1> copyRemovedByAnother{"its copy {copy} was removed by another program"};
inline constexpr Format<1> copyReplacedByAnother{"its copy {copy} was replaced by another program"};
inline constexpr Format<1> closedAlready{"{copy} was closed already"};
inline constexpr Format<1> cutShortWhileWritten{"{copy} was cut short while it was being written"};
inline constexpr Format<1> changedWhileWritten{"{copy} was changed while it was being written"};
inline constexpr Format<1> changedWhilePublished{"{copy} was changed while it was being published"};
inline constexpr Format<2> copyNotRemoved{"its copy {copy} could not be removed: {reason}"};
inline constexpr Format<3> copyNotRemovedAfter{
    "{failure}; its copy {copy} could not be removed: {reason}"};
inline constexpr Format<2> finishedCopyStays{
    "{failure}; the finished copy stays beside it as {copy}"};
// Three places, in the order of the sentence: the copy, the name it was to be put back from, and
// the reason.
inline constexpr Format<3> copyNotPutBack{"{copy} could not be put back from {name}: {reason}"};
inline constexpr std::string_view replacedAfterUpdate =
    "another program replaced it after it was updated";
// The words of replacedAfterUpdate, with the place where the old file was kept added at the end.
inline constexpr Format<1> replacedAfterUpdateOldKept{
    "another program replaced it after it was updated; its old file is kept as {kept}"};
// Follows the pattern of copyNotRemovedAfter: the first failure comes first, then the kept file
// and the reason it gives.
inline constexpr Format<3> oldFileKeptAfter{"{failure}; its old file is kept as {kept}: {reason}"};
// Where the system has no words for its error code.
inline constexpr Format<1> errorNumber{"error {code}"};

// The journal.
inline constexpr Format<1> notOnThisFileSystem{"{journal} is not on this file system"};
// {path} is filled with a journal folder or a folder on the way to it. Each of these texts is a
// bare reason.
inline constexpr Format<1> belongsToAnotherUser{"{path} belongs to another user"};
inline constexpr Format<1> linkOrNotFolder{"{path} is a link or not a folder"};
inline constexpr std::string_view journalNotMade = "its journal could not be made";
inline constexpr std::string_view diskFull = "the disk is full";
inline constexpr std::string_view notInJournal = "not in the journal";
inline constexpr std::string_view dryRunRestoresNothing = "a dry run restores nothing";
// {reason} takes one of the journal reasons above. For example, diskFull gives "Note: no undo kept
// for a.py: the disk is full".
inline constexpr Format<2> noUndoKept{"Note: no undo kept for {script}: {reason}\n"};
// {when} and {options} describe the earlier run, and restored and changedSinceRun use them in the
// same way.
inline constexpr Format<3> scaledAgain{
    "Note: {script} was scaled by the run of {when} ({options}); this run scales it again.\n"};
// {count} is the number of runs the journal holds, and {when} names the oldest one, which was
// dropped to keep that number.
inline constexpr Format<3> journalKeepsRuns{
    "Note: the journal of {root} keeps the last {count} runs; the run of {when} was removed.\n"};
inline constexpr Format<2> diskFullRunRemoved{
    "Note: the disk is full; the run of {when} was removed from the journal of {root}.\n"};

// The preview's notes.
inline constexpr Format<1> scaledTwice{"Note: {script} would be scaled twice\n"};
// Unlike the run's notes, these are complete lines with no {reason} place.
inline constexpr Format<1> leftoverCopy{"Note: leftover copy {copy}\n"};

// The end of a run: "Done: 1 change in 1 of 3 scripts, 2 skipped calls, no
// failures.", its words joined by the list separator.
inline constexpr std::string_view runInterrupted = "Run interrupted\n";
inline constexpr Format<1> reportsNotWritten{"Reports could not be written: {reason}\n"};
// {words} is built from the texts below, joined by listSeparator. The parts of the example above
// the section come from changesIn, skippedCalls and failures.
inline constexpr Format<1> done{"Done: {words}.\n"};
inline constexpr Format<1> doneBeforeInterruption{"Done before the interruption: {words}.\n"};
inline constexpr Format<1> previewDone{"Preview: {words}; nothing was written.\n"};
inline constexpr Format<1> previewBeforeInterruption{
    "Preview before the interruption: {words}; nothing was written.\n"};
inline constexpr std::string_view noScripts = "no scripts";
// With three scripts and no changes, this reads "no changes in 3 scripts".
inline constexpr Format<1> noChangesIn{"no changes in {scripts}"};
// For the example above, {changes} takes "1 change" from changes, {changed} takes the bare 1, and
// {scripts} takes "3 scripts" from scripts.
inline constexpr Format<3> changesIn{"{changes} in {changed} of {scripts}"};
// The first form is for a count of one and the second for any other count, each with the number in
// {count}.
inline constexpr Counted scripts{"{count} script", "{count} scripts"};
// The third form is the wording with no number, which is how "no failures" in the example above is
// written.
inline constexpr Counted changes{"{count} change", "{count} changes", "no changes"};
inline constexpr Counted skippedCalls{"{count} skipped call", "{count} skipped calls",
                                      "no skipped calls"};
inline constexpr Counted failures{"{count} failure", "{count} failures", "no failures"};
inline constexpr Counted targetsNotFound{"{count} target not found", "{count} targets not found"};

// The undo.
inline constexpr std::string_view undoInterrupted = "Undo interrupted\n";
inline constexpr Format<1> noRunToTakeBack{"No run to take back in {targets}.\n"};
inline constexpr Format<2> journalNotRead{"Failed to read the journal of {root}: {reason}\n"};
inline constexpr Format<3> restored{"Restored {script} (the run of {when}: {options})\n"};
inline constexpr Format<3> changedSinceRun{
    "Skipped {script}: changed since the run of {when}; its old file is kept as {kept}\n"};
inline constexpr Format<2> goneSinceRun{
    "Skipped {script}: it is gone; its old file is kept as {kept}\n"};
inline constexpr Format<2> keptFileGone{
    "Skipped {script}: its old file {kept} is gone from the journal\n"};
inline constexpr Format<3> failedToRestore{
    "Failed to restore {script}: {reason}; its old file is kept as {kept}\n"};
inline constexpr Format<2> runNotMarked{
    "Failed to mark the run taken back in {journal}: {reason}\n"};
// {words} joins scriptsRestored and skippedScripts, for example "2 scripts restored, 1 skipped".
inline constexpr Format<1> undone{"Undone: {words}.\n"};
inline constexpr Format<1> undoneBeforeInterruption{"Undone before the interruption: {words}.\n"};
inline constexpr Counted scriptsRestored{"{count} script restored", "{count} scripts restored",
                                         "no scripts restored"};
// These forms carry no noun because they follow scriptsRestored in one list, which already names
// the scripts.
inline constexpr Counted skippedScripts{"{count} skipped", "{count} skipped", "none skipped"};

// On Windows, in a console window of the program's own, which closes when
// it ends: said before it waits for a key. Its line ends are the console's.
inline constexpr Format<2> startedOnItsOwn{
    "\r\n{program} is a command-line program: it is started from a Command Prompt, with the "
    "folders or scripts to update and the options to apply.\r\n"
    "To open a Command Prompt in your mod's folder, type cmd into the address bar of its "
    "Explorer window and press Enter; then type, for example:\r\n"
    "    \"{path}\" ships -maxcondition 2\r\n"
    "Press any key to close this window.\r\n"};
// Each line of this text ends in \r\n, and {path} is placed in quotes in the example command so
// that a path with spaces stays one word. The check runs at compile time: any letter outside ASCII
// stops the build, because widening each byte to one UTF-16 unit would garble that letter.
static_assert(startedOnItsOwn.isAscii(),
              "the console is written in UTF-16, widened letter for letter");

} // namespace tessam::texts
