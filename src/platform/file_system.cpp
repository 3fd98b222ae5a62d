#include "platform/file_system.h"
#include "platform/disk_file_system.h"

namespace tessam::platform {

bool entryExists(FileSystem& files, const std::string& path) {
    EntryStatus status;
    std::string ignored;
    return files.lookUp(path, false, status, ignored) && status.kind != EntryKind::missing;
}

std::string refusedCopyText(const std::string& path) {
    return path + " is a link or not a regular file";
}

std::string copyOfAnotherUserText(const std::string& path) {
    return "its copy " + path + " belongs to another user";
}

std::string takenAwayText(const std::string& path, AtName found) {
    return "its copy " + path +
           (found == AtName::nothing ? " was removed by another program"
                                     : " was replaced by another program");
}

} // namespace tessam::platform
