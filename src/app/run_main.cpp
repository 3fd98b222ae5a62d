#include "app/run_main.h"

#include "app/texts.h"
#include "platform/platform.h"
#include "rewrite/preview_operations.h"
#include "rewrite/update_file.h"
#include "search/search_directory.h"
#include "settings/argument_parser.h"

#include <string>

namespace tessam {
namespace {

void handleTarget(const RunOperations& run, const std::string& target) {
    std::uint32_t attributes = run.files.getAttributes(run.files.context, target);
    if (attributes == platform::invalidFileAttributes) {
        print(run, "The File or Directory (" + target + ") dosen't exist.\n");
    } else if (attributes & platform::fileAttributeDirectory) {
        print(run, "Searching for .py file's in " + target + "...\n");
        searchDirectory(run, target, "py");
    } else if (target.ends_with("py")) {
        // A script named directly, or one that a wildcard pattern expanded to.
        updateFile(run, target);
    } else {
        print(run, "Skipped " + target + ": not a .py file\n");
    }
}

int runTargets(int argumentCount, const char* const* argumentVector, RunKind kind) {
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
    PreviewModel preview;
    const RunOperations run = kind == RunKind::Preview ? previewOperations(preview)
                                                       : RunOperations{};
    platform::catchInterruptions();
    for (const std::string& target : options.targets) {
        if (platform::interruptionStatus() != 0) {
            break;
        }
        handleTarget(run, target);
    }
    if (kind == RunKind::Preview) {
        printPreviewSummary(run, preview.tally);
    }
    if (int status = platform::interruptionStatus(); status != 0) {
        platform::writeConsole("Run interrupted\n");
        return status;
    }
    return 0;
}

} // namespace

int runMain(int argumentCount, const char* const* argumentVector, RunKind kind) {
    platform::prepareStandardStreams();
    int status = runTargets(argumentCount, argumentVector, kind);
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
