/*
 * Carries one invocation from its command line to its exit status. runMain prepares the standard
 * streams and turns the argument strings into the pointer array the parser reads. It then hands
 * runTargets' Ending to endProgram, which writes the closing words and settles the status.
 * runTargets deals, in order, with help, version, refusals and usage before any target is read.
 * Only then does it update the targets, or walk them through a Preview wrapped around the same
 * disk, so both kinds share the journal, counting and summary steps.
 */
#include "app/run_main.h"

#include "app/console.h"
#include "app/error_notes.h"
#include "app/hints.h"
#include "app/joined.h"
#include "app/program.h"
#include "app/refusals.h"
#include "app/summary.h"
#include "app/targets.h"
#include "app/version.h"
#include "platform/disk_file_system.h"
#include "platform/interruptions.h"
#include "platform/local_time.h"
#include "platform/standard_streams.h"
#include "preview/preview.h"
#include "rewrite/run_journal.h"
#include "settings/argument_parser.h"
#include "settings/texts.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessam {
namespace {

// The name shown in the version line, and given to endProgram for a console window it holds open.
std::string_view programName(RunKind kind) {
    return kind == RunKind::Preview ? texts::previewProgram : texts::runProgram;
}

// The multipliers as given ("-maxcondition 2 -speed 0.8"): each option the
// parser took with its value.
std::string optionsAsGiven(const char* const* argumentVector,
                           const std::vector<ArgumentRole>& roles) {
    // `roles` leaves out the program's name, so role `at` belongs to argumentVector[at + 1] and
    // its value to argumentVector[at + 2]. For "prog -speed 0.8 dir" the roles are option, value,
    // target: only `at` 0 matches, giving "-speed 0.8". An option the parser gave no value is left
    // out.
    std::string options;
    for (std::size_t at = 0; at < roles.size(); ++at) {
        const bool withValue = roles[at] == ArgumentRole::option && at + 1 < roles.size() &&
                               roles[at + 1] == ArgumentRole::value;
        if (!withValue) {
            continue;
        }
        if (!options.empty()) {
            options += ' ';
        }
        options += std::string(argumentVector[at + 1]) + ' ' + argumentVector[at + 2];
    }
    return options;
}

// What every record of this run begins with.
RunRecord recordHead(int argumentCount, const char* const* argumentVector,
                     const RunOptions& options) {
    // The undo finds this run's records in every journal by this time and these arguments, so both
    // are taken once here, and the program's name is not part of them.
    RunRecord head;
    head.when = platform::secondsNow();
    head.options = optionsAsGiven(argumentVector, options.roles);
    for (int at = 1; at < argumentCount; ++at) {
        head.arguments.emplace_back(argumentVector[at]);
    }
    return head;
}

Ending runTargets(int argumentCount, const char* const* argumentVector, RunKind kind,
                  const platform::ReportFiles& reportFiles) {
    RunOptions options = parseArguments(argumentCount, argumentVector, settingTable, helpForms());
    // Help and version answer before any file is looked at. The help text has no final newline, so
    // this Ending says standard output stops mid-line and the closing words begin on a new line.
    if (options.helpRequested) {
        writeConsole(texts::helpText);
        return {0, 0, {}, true};
    }
    if (options.versionRequested) {
        writeConsole(texts::versionLine(programName(kind), version));
        return {};
    }
    // The file system both kinds read through: the hints and refusals ask it whether a name is
    // there, and the preview wraps it.
    platform::DiskFileSystem disk(reportFiles);
    const HintContext context = hintContextOn(disk);
    // Chosen before anything is touched, so that the preview and the run
    // look at the same tree.
    if (std::vector<std::string> refusals =
            chooseRefusals(argumentCount, argumentVector, options, context);
        !refusals.empty()) {
        // A refusal prints nothing on standard output: its lines and the note that nothing changed
        // go to standard error as the closing words, with status 1.
        return {statusRefused, 0, joined(refusals) + std::string(texts::nothingChanged), false};
    }
    std::string hints = joined(chooseHints(argumentCount, argumentVector, options, context));
    // A refused value, no multiplier, or no target at all leaves nothing to scale. Each bad value
    // is named, then the usage text follows, ending mid-line, and the hints become the closing
    // words.
    if (!options.refusedValues.empty() || !options.anyMultiplierSet || options.targets.empty()) {
        for (const RefusedValue& refused : options.refusedValues) {
            writeConsole(texts::invalidValue(refused.value, refused.option));
        }
        writeConsole(texts::usageText);
        return {statusUsage, 0, std::move(hints), true};
    }
    ConsoleReports console;
    const platform::ProcessInterruptions interruptions;
    RunCounts counts;
    int missingTargets = 0;
    ErrorNotes notes;
    RunRecord head = recordHead(argumentCount, argumentVector, options);
    if (kind == RunKind::Preview) {
        // Both kinds give updateTargets the same kind of Run; only the file system, the tally and
        // what the journal may write differ, so the preview reports what an update would.
        Preview preview(disk, console);
        // It reads the journals for its notes, and writes none.
        RunJournal journal(preview.files(), notes, std::move(head), JournalWrites::nothing);
        missingTargets =
            updateTargets({preview.files(), console, preview.account(), interruptions, &journal},
                          options.targets);
        // Finished before the counts are read and before the Preview it reads through goes out of
        // scope.
        journal.finish();
        counts = preview.account().tally();
    } else {
        RunTally tally;
        RunJournal journal(disk, notes, std::move(head), JournalWrites::records);
        missingTargets =
            updateTargets({disk, console, tally, interruptions, &journal}, options.targets);
        journal.finish();
        counts = tally.counts();
    }
    // Read once after all the work, so the exit status, the interruption line and both summaries
    // agree on whether the run was stopped.
    const int interruption = interruptions.status();
    if (interruption != 0) {
        writeConsole(texts::runInterrupted);
    }
    // The preview's closing line is among its reports, on standard output:
    // it is what the preview was run for.
    if (kind == RunKind::Preview) {
        console.print(previewSummary(counts, missingTargets, interruption != 0));
    }
    // The hints head the closing words, and an update's summary follows them. runStatus lets an
    // interruption's own status win over a missing target or a failure.
    Ending ending{runStatus(interruption, counts, missingTargets), interruption, std::move(hints),
                  false};
    // On standard error, so that a log of the reports keeps their bytes. The
    // preview has its own summary among its reports.
    if (kind == RunKind::Update) {
        ending.closingWords += runSummary(counts, missingTargets, interruption != 0);
    }
    return ending;
}

} // namespace

int runMain(const std::vector<std::string>& arguments, RunKind kind) {
    // Read once, and given both to the disk, through runTargets, and to endProgram, which compares
    // the output and error identities.
    const platform::ReportFiles reportFiles = platform::prepareStandardStreams();
    const std::vector<const char*> argumentVector = argumentPointers(arguments);
    return endProgram(runTargets(static_cast<int>(argumentVector.size()), argumentVector.data(),
                                 kind, reportFiles),
                      reportFiles, programName(kind));
}

} // namespace tessam
