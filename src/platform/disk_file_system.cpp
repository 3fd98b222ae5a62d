// What the disk's file system keeps the same way on both platforms.

#include "platform/disk_file_system.h"

#include "platform/copy_writer.h"
#include "platform/paths.h"
#include "settings/texts.h"

#include <algorithm>

namespace tessam::platform {

bool DiskFileSystem::viewsHoldOn(std::uint64_t volume, std::intptr_t copy) {
    auto [known, asked] = viewsHold_.try_emplace(volume, false);
    if (asked) {
        known->second = view_calls::reservationsHold(copy);
    }
    return known->second;
}

void DiskFileSystem::addHeld(const std::string& path, std::shared_ptr<const OpenFolder> folder) {
    held_.push_back({path, std::move(folder)});
}

void DiskFileSystem::removeHeld(const OpenFolder* folder) {
    std::erase_if(held_, [folder](const HeldPlace& place) { return place.folder.get() == folder; });
}

// The walk joins a folder's path and an entry's name with the separator, so
// a name in a held folder is found by the same join.
PlaceInFolder DiskFileSystem::placeOf(const std::string& path) const {
    for (auto held = held_.rbegin(); held != held_.rend(); ++held) {
        const std::string& folder = held->path;
        if (path.size() > folder.size() + 1 && path.starts_with(folder) &&
            path[folder.size()] == pathSeparator) {
            std::string name = path.substr(folder.size() + 1);
            if (name.find_first_of(pathSeparators) == std::string::npos) {
                return {held->folder, std::move(name)};
            }
        }
    }
    return {nullptr, path};
}

std::shared_ptr<const OpenFolder> DiskFileSystem::heldAt(const std::string& path) const {
    auto found = std::find_if(held_.rbegin(), held_.rend(),
                              [&path](const HeldPlace& place) { return place.path == path; });
    return found == held_.rend() ? nullptr : found->folder;
}

std::string takenAwayText(const std::string& path, AtName found) {
    return found == AtName::nothing ? texts::copyRemovedByAnother(path)
                                    : texts::copyReplacedByAnother(path);
}

} // namespace tessam::platform
