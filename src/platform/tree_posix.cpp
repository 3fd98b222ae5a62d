// The folder walk and what a dry run looks at, on POSIX.

#include "platform/disk_file_system.h"
#include "platform/paths.h"
#include "platform/posix_support.h"

#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>

namespace tessam::platform {

const char pathSeparator = '/';
const char* const pathSeparators = "/";
const bool writesCrLfLineEnds = false;

namespace {

using posix::errorText;
using posix::OwnedDescriptor;

std::uint32_t attributesOf(const struct stat& status) {
    return S_ISDIR(status.st_mode) ? fileAttributeDirectory : fileAttributeNormal;
}

// An entry whose type the listing leaves open or gives as a link: a link
// counts as what it leads to, marked as a link.
std::uint32_t attributesOfEntry(const std::string& path, unsigned char listedType) {
    bool link = listedType == DT_LNK;
    if (listedType == DT_UNKNOWN) {
        struct stat own {};
        if (::lstat(path.c_str(), &own) == 0) {
            if (!S_ISLNK(own.st_mode)) {
                return attributesOf(own);
            }
            link = true;
        }
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return invalidFileAttributes;
    }
    return attributesOf(status) | (link ? fileAttributeReparsePoint : 0u);
}

struct DirectoryCloser {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

struct MemoryFreer {
    void operator()(char* memory) const { std::free(memory); }
};

EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return EntryKind::regularFile;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::folder;
    }
    return S_ISLNK(mode) ? EntryKind::link : EntryKind::other;
}

// Whether a file or folder is immutable or append-only (false where that
// cannot be read: a file system without such flags, a file that may not be
// opened). Opening for reading changes nothing that the run cares about.
bool isFrozen(const std::string& path, bool followLinks) {
    OwnedDescriptor opened{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                                    (followLinks ? 0 : O_NOFOLLOW))};
    int flags = 0;
    if (!opened.valid() || ::ioctl(opened.get(), FS_IOC_GETFLAGS, &flags) != 0) {
        return false;
    }
    return (static_cast<unsigned>(flags) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

} // namespace

std::uint32_t DiskFileSystem::attributes(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return invalidFileAttributes;
    }
    return attributesOf(status);
}

bool DiskFileSystem::listFolder(const std::string& folder, std::vector<DirectoryEntry>& entries,
                                std::string& error) {
    entries.clear();
    std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(folder.c_str()));
    if (listing == nullptr) {
        error = errorText(errno);
        return false;
    }
    // readdir ends with nullptr both at the end and on an error, which only
    // errno tells apart. A listing cut short is no listing: half a folder
    // updated would be scaled twice by the run that retries it.
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) {
                error = errorText(errno);
                entries.clear();
                return false;
            }
            return true;
        }
        DirectoryEntry& added = entries.emplace_back();
        added.name = entry->d_name;
        // The listing already tells folders and plain files apart; only links
        // and file systems that leave the type open need a stat of their own.
        if (entry->d_type == DT_DIR) {
            added.attributes = fileAttributeDirectory;
        } else if (entry->d_type == DT_REG) {
            added.attributes = fileAttributeNormal;
        } else {
            added.attributes =
                attributesOfEntry(folder + pathSeparator + added.name, entry->d_type);
        }
    }
}

bool DiskFileSystem::identity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool DiskFileSystem::realPath(const std::string& path, std::string& real, std::string& error) {
    std::unique_ptr<char, MemoryFreer> found(::realpath(path.c_str(), nullptr));
    if (found == nullptr) {
        error = errorText(errno);
        return false;
    }
    real = found.get();
    return true;
}

bool placeLiesWithin(const std::string& place, const std::string& folder) {
    if (folder.empty() || !place.starts_with(folder)) {
        return false;
    }
    // The root alone ends in its separator.
    return place.size() == folder.size() || folder.back() == '/' || place[folder.size()] == '/';
}

bool DiskFileSystem::readSymbolicLink(const std::string& path, std::string& target) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return false;
    }
    std::string buffer(static_cast<std::size_t>(status.st_size) + 1, '\0');
    ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return false;
    }
    buffer.resize(static_cast<std::size_t>(length));
    target = std::move(buffer);
    return true;
}

bool DiskFileSystem::lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                            std::string& error) {
    status = EntryStatus{};
    struct stat found {};
    if ((followLinks ? ::stat(path.c_str(), &found) : ::lstat(path.c_str(), &found)) != 0) {
        if (errno == ENOENT) {
            return true;
        }
        error = errorText(errno);
        return false;
    }
    status.kind = kindOf(found.st_mode);
    status.links = static_cast<std::uint64_t>(found.st_nlink);
    status.owner = static_cast<std::uint32_t>(found.st_uid);
    status.readOnly = (found.st_mode & S_IWUSR) == 0;
    status.sticky = (found.st_mode & S_ISVTX) != 0;
    // Only files and folders are opened for their flags: opening a device
    // may do something of its own.
    status.frozen = (status.kind == EntryKind::regularFile || status.kind == EntryKind::folder) &&
                    isFrozen(path, followLinks);
    return true;
}

bool DiskFileSystem::mayAccess(const std::string& path, unsigned access, std::string& error) {
    int mode = ((access & accessRead) != 0 ? R_OK : 0) | ((access & accessWrite) != 0 ? W_OK : 0) |
               ((access & accessEnter) != 0 ? X_OK : 0);
    if (::access(path.c_str(), mode) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

Caller DiskFileSystem::caller() {
    static const uid_t user = ::geteuid();
    return {static_cast<std::uint32_t>(user), user == 0};
}

} // namespace tessam::platform
