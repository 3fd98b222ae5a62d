#include "app/run_main.h"

#include "app/targets.h"
#include "app/texts.h"
#include "platform/console.h"
#include "platform/disk_file_system.h"
#include "platform/interruptions.h"
#include "platform/standard_streams.h"
#include "preview/preview_file_system.h"
#include "settings/argument_parser.h"

#include <string>

namespace tessam {
namespace {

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
        updateTargets({preview.files(), console, preview.account(), interruptions},
                      options.targets);
        printPreviewSummary(console, preview.account().tally());
    } else {
        NoAccount noAccount;
        updateTargets({disk, console, noAccount, interruptions}, options.targets);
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
