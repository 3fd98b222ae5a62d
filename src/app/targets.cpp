#include "app/targets.h"

#include "platform/paths.h"
#include "rewrite/update_file.h"
#include "search/search_directory.h"
#include "settings/texts.h"

#include <set>
#include <string>
#include <utility>

namespace tessam {
namespace {

// What a script's path ends in.
constexpr std::string_view scriptEnding = "py";

// The folders named, where they lie as the run begins, and the targets
// that were found there.
struct Located {
    NamedPlaces named;
    std::set<std::string> targets;
};

// Gathered before the first target is handled, so that a link into a
// folder named later on the command line is searched as well. A target that
// is itself a link counts where it leads. One whose real place cannot be
// told is left out: a link in it is then entered only where it leads into
// another.
Located namedPlaces(const Run& run, const TargetList& targets) {
    Located located;
    for (const std::string& target : targets) {
        std::uint32_t attributes = run.files.attributes(target);
        std::string real;
        std::string ignored;
        if (attributes != platform::invalidFileAttributes &&
            (attributes & platform::fileAttributeDirectory) != 0 &&
            run.files.realPath(target, real, ignored)) {
            located.named.push_back(std::move(real));
            located.targets.insert(target);
        }
    }
    return located;
}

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
    const Located located = namedPlaces(run, targets);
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
