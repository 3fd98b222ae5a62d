#include "app/run_main.h"

#include "app/texts.h"
#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/interruptions.h"
#include "platform/standard_streams.h"
#include "preview/preview_file_system.h"
#include "rewrite/update_file.h"
#include "search/search_directory.h"
#include "settings/argument_parser.h"

#include <string>

namespace tessam {
namespace {

void handleTarget(const Run& run, const std::string& target) {
    std::uint32_t attributes = run.files.attributes(target);
    if (attributes == platform::invalidFileAttributes) {
        run.print("The File or Directory (" + target + ") dosen't exist.\n");
    } else if (attributes & platform::fileAttributeDirectory) {
        run.print("Searching for .py file's in " + target + "...\n");
        searchDirectory(run, target, "py");
    } else if (target.ends_with("py")) {
        // A script named directly, or one that a wildcard pattern expanded to.
        updateFile(run, target);
    } else {
        run.print("Skipped " + target + ": not a .py file\n");
    }
}

// Every target in turn, until the run is interrupted.
void handleTargets(const Run& run, const TargetList& targets) {
    for (const std::string& target : targets) {
        if (run.interrupted()) {
            return;
        }
        handleTarget(run, target);
    }
}

int runTargets(int argumentCount, const char* const* argumentVector, RunKind kind,
               const platform::ReportFiles& reportFiles) {
    RunOptions options = parseArguments(argumentCount, argumentVector);
    if (options.helpRequested) {
        platform::writeConsole(helpText);
        return 0;
    }
    if (!options.refusedValues.empty()) {
        for (const RefusedValue& refused : options.refusedValues) {
            platform::writeConsole("Invalid value \"" + refused.value + "\" for " + refused.option +
                                   "\n");
        }
        platform::writeConsole(usageText);
        return 1;
    }
    if (!options.anyMultiplierSet || options.targets.empty()) {
        platform::writeConsole(usageText);
        return 1;
    }
    platform::DiskFileSystem disk(reportFiles);
    platform::ConsoleReports console;
    const platform::ProcessInterruptions interruptions;
    if (kind == RunKind::Preview) {
        Preview preview(disk, console);
        handleTargets({preview.files(), console, preview.account(), interruptions},
                      options.targets);
        printPreviewSummary(console, preview.account().tally());
    } else {
        NoAccount noAccount;
        handleTargets({disk, console, noAccount, interruptions}, options.targets);
    }
    if (int status = interruptions.status(); status != 0) {
        platform::writeConsole("Run interrupted\n");
        return status;
    }
    return 0;
}

} // namespace

int runMain(int argumentCount, const char* const* argumentVector, RunKind kind) {
    const platform::ReportFiles reportFiles = platform::prepareStandardStreams();
    int status = runTargets(argumentCount, argumentVector, kind, reportFiles);
    // The reports are the only record of a run that cannot be repeated
    // safely: losing them is no success.
    std::string failure;
    if (!platform::consoleWasWritten(failure)) {
        platform::writeStandardError("Reports could not be written: " + failure + "\n");
        if (status == 0) {
            status = 1;
        }
    }
    return status;
}

} // namespace tessam
