// The folders the walk holds on the disk, and how a name in one is reached.

#include "platform/disk_file_system.h"

#include "platform/copy_writer.h"
#include "platform/disk_file.h"
#include "platform/paths.h"
#include "settings/texts.h"

#include <algorithm>

namespace tessam::platform {
namespace {

bool identityOf(const OpenFolder& folder, FileIdentity& identity) {
    disk::FileStatus status;
    std::string ignored;
    if (!disk::statusOf(disk::fileOf(folder), status, ignored)) {
        return false;
    }
    identity = status.identity;
    return true;
}

class DiskHeldFolder final : public HeldFolder {
public:
    DiskHeldFolder(DiskFileSystem& files, const std::string& path,
                   std::shared_ptr<const OpenFolder> folder, bool throughLink)
        : files_(files), path_(path), folder_(std::move(folder)), throughLink_(throughLink) {
        files_.addHeld(path_, folder_);
    }
    ~DiskHeldFolder() override { files_.removeHeld(folder_.get()); }
    DiskHeldFolder(const DiskHeldFolder&) = delete;
    DiskHeldFolder& operator=(const DiskHeldFolder&) = delete;

    bool mayLeadElsewhere() const override { return throughLink_; }

    bool identity(FileIdentity& identity) override { return identityOf(*folder_, identity); }

    bool realPath(std::string& real, std::string& error) override {
        return disk::realPathOf(*folder_, path_, real, error);
    }

private:
    DiskFileSystem& files_;
    std::string path_;
    std::shared_ptr<const OpenFolder> folder_;
    bool throughLink_;
};

} // namespace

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

std::unique_ptr<HeldFolder> DiskFileSystem::holdFolder(const std::string& path,
                                                       std::string& error) {
    // The folder, and what updating a script in it holds open at once: the
    // script, its copy and the copy's lock, and one more for a moment (a
    // listing, a record's line, the read of a kept file); and the journal's
    // folder and lock.
    constexpr std::size_t needed = 1 + 4 + 2;
    if (!disk::roomFor(needed, held_.size(), openAtStart_, error)) {
        return nullptr;
    }
    bool throughLink = false;
    std::shared_ptr<const OpenFolder> held =
        disk::openHeld(placeOf(path), path, throughLink, error);
    if (held == nullptr) {
        return nullptr;
    }
    return std::make_unique<DiskHeldFolder>(*this, path, std::move(held), throughLink);
}

bool DiskFileSystem::listFolder(const std::string& folder, std::vector<DirectoryEntry>& entries,
                                std::string& error) {
    entries.clear();
    // A listing cut short is no listing: half a folder updated would be
    // scaled twice by the run that retries it.
    if (!disk::listEntries(heldAt(folder).get(), folder, entries, error)) {
        entries.clear();
        return false;
    }
    return true;
}

// Links followed: the folder a link leads to is the one that tells where a
// search has been.
bool DiskFileSystem::identity(const std::string& path, FileIdentity& identity) {
    if (const std::shared_ptr<const OpenFolder> held = heldAt(path)) {
        return identityOf(*held, identity);
    }
    disk::FileStatus status;
    disk::Failure failure;
    if (!disk::statusAt(placeOf(path), path, true, status, failure)) {
        return false;
    }
    identity = status.identity;
    return true;
}

bool DiskFileSystem::lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                            std::string& error) {
    status = EntryStatus{};
    const PlaceInFolder place = placeOf(path);
    disk::FileStatus found;
    disk::Failure failure;
    if (!disk::statusAt(place, path, followLinks, found, failure)) {
        if (failure.missing) {
            return true;
        }
        error = failure.text;
        return false;
    }
    status.kind = found.kind;
    status.links = found.links;
    status.owner = found.owner;
    status.readOnly = found.readOnly;
    status.sticky = found.sticky;
    // Only files and folders are opened for their flags: opening a device
    // may do something of its own.
    status.frozen = (status.kind == EntryKind::regularFile || status.kind == EntryKind::folder) &&
                    disk::isFrozen(place, followLinks);
    return true;
}

std::string takenAwayText(const std::string& path, AtName found) {
    return found == AtName::nothing ? texts::copyRemovedByAnother(path)
                                    : texts::copyReplacedByAnother(path);
}

} // namespace tessam::platform
