#include "app/targets.h"

#include "platform/paths.h"
#include "rewrite/update_file.h"
#include "search/named_places.h"
#include "search/search_directory.h"
#include "settings/texts.h"

#include <string>
#include <utility>

namespace tessam {
namespace {

// What a script's path ends in.
constexpr std::string_view scriptEnding = "py";

// False for a target that does not exist.
bool updateTarget(const Run& run, const std::string& target, const Located& located) {
    std::uint32_t attributes = run.files.attributes(target);
    if (attributes == platform::invalidFileAttributes) {
        run.print(texts::targetMissing(target));
        return false;
    }
    if (attributes & platform::fileAttributeDirectory) {
        if (run.keeping != nullptr) {
            run.keeping->enterRoot(target);
        }
        run.print(texts::searching(scriptEnding, target));
        searchDirectory(run, target, scriptEnding, located.named, located.targets.contains(target));
    } else if (target.ends_with(scriptEnding)) {
        // A script named directly, or one that a wildcard pattern expanded
        // to: kept in the journal of its folder.
        if (run.keeping != nullptr) {
            run.keeping->enterRoot(platform::containingFolder(target));
        }
        updateFile(run, target);
    } else {
        run.print(texts::notAScript(target));
    }
    return true;
}

} // namespace

int updateTargets(const Run& run, const TargetList& targets) {
    const Located located = locateNamedFolders(run.files, targets);
    int missing = 0;
    for (const std::string& target : targets) {
        if (run.interrupted()) {
            break;
        }
        missing += updateTarget(run, target, located) ? 0 : 1;
    }
    return missing;
}

} // namespace tessam
