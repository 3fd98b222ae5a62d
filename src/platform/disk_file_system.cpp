// What the disk's file system keeps the same way on both platforms.

#include "platform/disk_file_system.h"

#include "platform/mapped_copy.h"

namespace tessam::platform {

bool DiskFileSystem::windowsHoldOn(std::uint64_t volume, std::intptr_t copy) {
    auto [known, asked] = windowsHold_.try_emplace(volume, false);
    if (asked) {
        known->second = window_calls::reservationsHold(copy);
    }
    return known->second;
}

} // namespace tessam::platform
