#include "search/named_places.h"

#include <cstdint>
#include <utility>

namespace tessam {

Located locateNamedFolders(platform::FileSystem& files, const TargetList& targets) {
    Located located;
    for (const std::string& target : targets) {
        const std::uint32_t attributes = files.attributes(target);
        std::string real;
        std::string ignored;
        if (attributes != platform::invalidFileAttributes &&
            (attributes & platform::fileAttributeDirectory) != 0 &&
            files.realPath(target, real, ignored)) {
            located.named.push_back(std::move(real));
            located.targets.insert(target);
        }
    }
    return located;
}

} // namespace tessam
