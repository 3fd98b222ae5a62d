// What a copy refused, or taken away by another program, is said as, alike
// by the disk's copies and the dry run's checks.

#include "platform/disk_file_system.h"

namespace tessam::platform {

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
