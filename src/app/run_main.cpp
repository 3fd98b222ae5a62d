#include "app/run_main.h"

#include "app/console.h"
#include "app/error_notes.h"
#include "app/hints.h"
#include "app/refusals.h"
#include "app/summary.h"
#include "app/targets.h"
#include "app/version.h"
#include "platform/console_window.h"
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

// How a run ends: its status, and what it says on standard error once its
// reports are out.
struct Ending {
    int status = 0;
    // The interruption's status, 0 if there was none.
    int interruption = 0;
    std::string closingWords;
    // Standard output ends part way into a line: the help and usage texts
    // have no final newline.
    bool midLine = false;
};

std::string_view programName(RunKind kind) {
    return kind == RunKind::Preview ? texts::previewProgram : texts::runProgram;
}

// Whether both streams reach one place, a terminal or one log ("> log
// 2>&1"), where what standard error says would go on standard output's
// last line.
bool sharePlace(const platform::ReportFiles& reportFiles) {
    return (platform::standardOutputIsTerminal() && platform::standardErrorIsTerminal()) ||
           (reportFiles.output != platform::noFileIdentity &&
            reportFiles.output == reportFiles.error);
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
    }
    return text;
}

// The multipliers as given ("-maxcondition 2 -speed 0.8"): each option the
// parser took with its value.
std::string optionsAsGiven(const char* const* argumentVector,
                           const std::vector<ArgumentRole>& roles) {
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
    // Where programs split their own command line, "/?" is how they are
    // asked for help.
    RunOptions options = parseArguments(argumentCount, argumentVector, settingTable,
                                        platform::readsWindowsQuoting ? HelpForms::dashedAndSlashed
                                                                      : HelpForms::dashed);
    if (options.helpRequested) {
        writeConsole(texts::helpText);
        return {0, 0, {}, true};
    }
    if (options.versionRequested) {
        writeConsole(texts::versionLine(programName(kind), version));
        return {};
    }
    platform::DiskFileSystem disk(reportFiles);
    const HintContext context{platform::readsWindowsQuoting, [&disk](const std::string& name) {
                                  return disk.attributes(name) != platform::invalidFileAttributes;
                              }};
    // Chosen before anything is touched, so that the preview and the run
    // look at the same tree.
    if (std::vector<std::string> refusals =
            chooseRefusals(argumentCount, argumentVector, options, context);
        !refusals.empty()) {
        return {statusRefused, 0, joined(refusals) + std::string(texts::nothingChanged), false};
    }
    std::string hints = joined(chooseHints(argumentCount, argumentVector, options, context));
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
        Preview preview(disk, console);
        // It reads the journals for its notes, and writes none.
        RunJournal journal(preview.files(), notes, std::move(head), JournalWrites::nothing);
        missingTargets =
            updateTargets({preview.files(), console, preview.account(), interruptions, &journal},
                          options.targets);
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
    const int interruption = interruptions.status();
    if (interruption != 0) {
        writeConsole(texts::runInterrupted);
    }
    // The preview's closing line is among its reports, on standard output:
    // it is what the preview was run for.
    if (kind == RunKind::Preview) {
        console.print(previewSummary(counts, missingTargets, interruption != 0));
    }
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
    const platform::ReportFiles reportFiles = platform::prepareStandardStreams();
    std::vector<const char*> argumentVector;
    for (const std::string& argument : arguments) {
        argumentVector.push_back(argument.c_str());
    }
    const Ending ending = runTargets(static_cast<int>(argumentVector.size()), argumentVector.data(),
                                     kind, reportFiles);
    int status = ending.status;
    // The closing words come after every report, where both show on one
    // terminal, and on a line of their own.
    flushConsole();
    bool midLine = ending.midLine && sharePlace(reportFiles);
    // The reports are the only record of a run that cannot be repeated
    // safely, and the closing words what a user reads first: losing either
    // is no success, and says more than a run that could not deal with
    // every target.
    bool lost = false;
    if (!ending.closingWords.empty()) {
        lost = !platform::writeStandardError((midLine ? "\n" : "") + ending.closingWords);
        midLine = false;
    }
    std::string failure;
    if (!consoleWasWritten(failure)) {
        platform::writeStandardError(std::string(midLine ? "\n" : "") +
                                     texts::reportsNotWritten(failure));
        midLine = false;
        lost = true;
    }
    if (lost && (status == 0 || status == statusNotAllDealtWith)) {
        status = statusReportsLost;
    }
    // A window made for this run alone would close before anything in it
    // could be read; one that is being closed (143), or a session that ends,
    // is not held back. Ctrl-C (130) stops only the run.
    const bool windowGoes = ending.interruption != 0 && ending.interruption != 130;
    if (!windowGoes && platform::aloneInOwnConsole()) {
        platform::holdOwnConsole(programName(kind), midLine);
    }
    return status;
}

} // namespace tessam
