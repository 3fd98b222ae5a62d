#include "app/targets.h"

#include "rewrite/update_file.h"
#include "search/search_directory.h"

namespace tessam {
namespace {

void updateTarget(const Run& run, const std::string& target) {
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

} // namespace

void updateTargets(const Run& run, const TargetList& targets) {
    for (const std::string& target : targets) {
        if (run.interrupted()) {
            return;
        }
        updateTarget(run, target);
    }
}

} // namespace tessam
