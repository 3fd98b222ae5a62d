#include "app/run_main.h"

#include "app/texts.h"
#include "platform/platform.h"
#include "rewrite/update_file.h"
#include "search/search_directory.h"
#include "settings/argument_parser.h"

#include <string>

namespace tessam {
namespace {

void handleTarget(const std::string& target, ScriptAction action) {
    std::uint32_t attributes = platform::getFileAttributes(target);
    if (attributes == platform::invalidFileAttributes) {
        platform::writeConsole("The File or Directory (" + target + ") dosen't exist.\n");
    } else if (attributes & platform::fileAttributeDirectory) {
        platform::writeConsole("Searching for .py file's in " + target + "...\n");
        searchDirectory(target, "py", action);
    } else if (target.ends_with("py")) {
        // A script named directly, or one that a wildcard pattern expanded to.
        action(target);
    } else {
        platform::writeConsole("Skipped " + target + ": not a .py file\n");
    }
}

} // namespace

int runMain(int argumentCount, const char* const* argumentVector, const RunActions& actions) {
    RunOptions options = parseArguments(argumentCount, argumentVector);
    if (options.helpRequested) {
        platform::writeConsole(helpText);
        return 0;
    }
    if (!options.refusedValues.empty()) {
        for (const RefusedValue& refused : options.refusedValues) {
            platform::writeConsole("Invalid value \"" + refused.value + "\" for " +
                                   refused.option + "\n");
        }
        platform::writeConsole(usageText);
        return 1;
    }
    if (!options.anyMultiplierSet || options.targets.empty()) {
        platform::writeConsole(usageText);
        return 1;
    }
    platform::catchInterruptions();
    for (const std::string& target : options.targets) {
        if (platform::interruptionStatus() != 0) {
            break;
        }
        handleTarget(target, actions.script);
    }
    if (actions.finished != nullptr) {
        actions.finished();
    }
    if (int status = platform::interruptionStatus(); status != 0) {
        platform::writeConsole("Run interrupted\n");
        return status;
    }
    return 0;
}

} // namespace tessam
