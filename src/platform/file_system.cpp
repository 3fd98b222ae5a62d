#include "platform/file_system.h"
#include "platform/paths.h"

namespace tessam::platform {

bool entryExists(FileSystem& files, const std::string& path) {
    EntryStatus status;
    std::string ignored;
    return files.lookUp(path, false, status, ignored) && status.kind != EntryKind::missing;
}

std::string containingFolder(const std::string& path) {
    const std::size_t last = path.find_last_of(pathSeparators);
    if (last == std::string::npos) {
        // "C:a.py" is a file in the current folder of drive C.
        if (pathSeparator == '\\' && path.size() >= 2 && path[1] == ':') {
            return path.substr(0, 2) + ".";
        }
        return ".";
    }
    // The root keeps its separator: "/a.py" is in "/".
    const bool driveRoot = pathSeparator == '\\' && last == 2 && path[1] == ':';
    return path.substr(0, last == 0 || driveRoot ? last + 1 : last);
}

} // namespace tessam::platform
