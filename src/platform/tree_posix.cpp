// The folder walk and what a dry run looks at, on POSIX: every name in a
// held folder reached through its descriptor, only a target (and a script
// named as one) by its path.

#include "platform/disk_file.h"
#include "platform/paths.h"
#include "settings/texts.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace tessam::platform {

const char pathSeparator = '/';
const char* const pathSeparators = "/";
const bool writesCrLfLineEnds = false;
const bool namesIgnoreCase = false;

namespace {

using posix::calls;
using posix::errorText;
using posix::OwnedDescriptor;

std::uint32_t attributesOf(const struct stat& status) {
    return S_ISDIR(status.st_mode) ? fileAttributeDirectory : fileAttributeNormal;
}

// The listing already tells folders and plain files apart. A link counts as
// what it leads to, marked as a link; a type the listing leaves open takes a
// look of its own.
std::uint32_t attributesListed(int folder, const dirent& entry) {
    if (entry.d_type == DT_DIR || entry.d_type == DT_REG) {
        return entry.d_type == DT_DIR ? fileAttributeDirectory : fileAttributeNormal;
    }
    bool link = entry.d_type == DT_LNK;
    struct stat status {};
    if (entry.d_type == DT_UNKNOWN &&
        calls.fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISLNK(status.st_mode)) {
            return attributesOf(status);
        }
        link = true;
    }
    if (calls.fstatat(folder, entry.d_name, &status, 0) != 0) {
        return invalidFileAttributes;
    }
    return attributesOf(status) | (link ? fileAttributeReparsePoint : 0u);
}

struct DirectoryCloser {
    void operator()(DIR* listing) const { calls.closedir(listing); }
};

bool resolvedPath(const std::string& path, std::string& real, std::string& error) {
    char* found = calls.realpath(path.c_str(), nullptr);
    if (found == nullptr) {
        error = errorText(errno);
        return false;
    }
    real = found;
    std::free(found);
    return true;
}

// Opens the folder `name` in `folder` for its path alone, never through a
// link at that name; ELOOP (or ENOTDIR) where one stands there.
int openFolderNoLink(int folder, const char* name) {
    constexpr int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#ifdef RESOLVE_NO_SYMLINKS
    const int opened = calls.openat2(folder, name, flags,
                                     RESOLVE_NO_SYMLINKS | RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
    // A kernel without it, or a sandbox that refuses it, leaves the
    // single name to O_NOFOLLOW, which refuses a link there just the same.
    if (opened >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG && errno != EINVAL)) {
        return opened;
    }
#endif
    return calls.openat(folder, name, flags, 0);
}

// Cheap where the limit is low.
std::size_t descriptorsOpen(std::size_t limit) {
    std::size_t open = 0;
    for (std::size_t fd = 0; fd < limit; ++fd) {
        if (calls.fcntl(static_cast<int>(fd), F_GETFD, 0) != -1) {
            ++open;
        }
    }
    return open;
}

} // namespace

namespace disk {

File fileOf(const OpenFolder& folder) { return folder.descriptor.get(); }

std::shared_ptr<const OpenFolder> openHeld(const PlaceInFolder& place, const std::string& path,
                                           bool& throughLink, std::string& error) {
    // No deeper than a path the system takes, a separator after it included:
    // each level is a call of its own, and a tree thousands of levels deep
    // would use up the stack; the dry run looks a script's folder up by path.
    if (path.size() + 1 >= PATH_MAX) {
        error = errorText(ENAMETOOLONG);
        return nullptr;
    }
    const int folder = posix::folderOf(place);
    const char* name = place.name.c_str();
    constexpr int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    // A target is held as it was named: a link the user names is the user's.
    OwnedDescriptor opened{place.folder ? openFolderNoLink(folder, name)
                                        : calls.openat(folder, name, flags, 0)};
    if (place.folder && !opened.valid() && (errno == ELOOP || errno == ENOTDIR)) {
        // A link now, whatever the listing showed: what it leads to is held,
        // and checked through the descriptor before it is entered.
        opened.reset(calls.openat(folder, name, flags, 0));
        throughLink = true;
    }
    if (!opened.valid()) {
        error = errorText(errno);
        return nullptr;
    }
    return std::make_shared<OpenFolder>(OpenFolder{std::move(opened)});
}

// The system keeps the place of every open folder, links resolved; where
// it does not show it (no /proc), the place its path leads to now counts
// only if it is the folder held.
bool realPathOf(const OpenFolder& folder, const std::string& path, std::string& real,
                std::string& error) {
    const std::string shown = "/proc/self/fd/" + std::to_string(folder.descriptor.get());
    std::string place(4096, '\0');
    const ssize_t length = calls.readlink(shown.c_str(), place.data(), place.size());
    if (length > 0 && static_cast<std::size_t>(length) < place.size() && place[0] == '/') {
        place.resize(static_cast<std::size_t>(length));
        real = std::move(place);
        return true;
    }
    std::string found;
    struct stat atPlace {};
    struct stat held {};
    if (!resolvedPath(path, found, error)) {
        return false;
    }
    if (calls.stat(found.c_str(), &atPlace) != 0 ||
        calls.fstat(folder.descriptor.get(), &held) != 0) {
        error = errorText(errno);
        return false;
    }
    if (!posix::sameFile(atPlace, held)) {
        error = texts::changedWhileSearched;
        return false;
    }
    real = std::move(found);
    return true;
}

// Listed through a descriptor of its own, opened through the one held for
// its path alone. readdir ends with nullptr both at the end and on an
// error, which only errno tells apart.
bool listEntries(const OpenFolder* held, const std::string& path,
                 std::vector<DirectoryEntry>& entries, std::string& error) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    OwnedDescriptor opened{held ? calls.openat(held->descriptor.get(), ".", flags, 0)
                                : calls.open(path.c_str(), flags, 0)};
    std::unique_ptr<DIR, DirectoryCloser> listing(opened.valid() ? calls.fdopendir(opened.get())
                                                                 : nullptr);
    if (listing == nullptr) {
        // Closing what was opened must not take the reason with it.
        error = errorText(errno);
        return false;
    }
    opened.release();
    for (;;) {
        errno = 0;
        const dirent* entry = calls.readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) {
                error = errorText(errno);
            }
            return errno == 0;
        }
        entries.push_back({entry->d_name, attributesListed(calls.dirfd(listing.get()), *entry)});
    }
}

// Under a low limit a folder too deep is not entered, rather than a script
// in it failed. What is open is counted again only near the limit: far from
// it, what the run opened since it began is mostly the folders it holds.
bool roomFor(std::size_t needed, std::size_t held, std::optional<std::size_t>& atStart,
             std::string& error) {
    // No soft limit, or some thousands, leaves room enough for those open
    // not to matter.
    struct rlimit limit {};
    constexpr rlim_t plenty = 4096;
    if (calls.getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= plenty) {
        return true;
    }
    const auto soft = static_cast<std::size_t>(limit.rlim_cur);
    if (!atStart) {
        atStart = descriptorsOpen(soft);
    }
    constexpr std::size_t margin = 16;
    if (*atStart + held + needed + margin <= soft || descriptorsOpen(soft) + needed <= soft) {
        return true;
    }
    error = errorText(EMFILE);
    return false;
}

// False where the flags cannot be read: a file system without them, a file
// that may not be opened.
bool isFrozen(const PlaceInFolder& place, bool followLinks) {
    OwnedDescriptor opened{calls.openat(
        posix::folderOf(place), place.name.c_str(),
        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW), 0)};
    int flags = 0;
    if (!opened.valid() || calls.ioctl(opened.get(), FS_IOC_GETFLAGS, &flags) != 0) {
        return false;
    }
    return (static_cast<unsigned>(flags) & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

} // namespace disk

std::uint32_t DiskFileSystem::attributes(const std::string& path) {
    const PlaceInFolder place = placeOf(path);
    struct stat status {};
    if (calls.fstatat(posix::folderOf(place), place.name.c_str(), &status, 0) != 0) {
        return invalidFileAttributes;
    }
    return attributesOf(status);
}

bool DiskFileSystem::realPath(const std::string& path, std::string& real, std::string& error) {
    return resolvedPath(path, real, error);
}

bool placeLiesWithin(const std::string& place, const std::string& folder) {
    if (folder.empty() || !place.starts_with(folder)) {
        return false;
    }
    // The root alone ends in its separator.
    return place.size() == folder.size() || folder.back() == '/' || place[folder.size()] == '/';
}

bool DiskFileSystem::readSymbolicLink(const std::string& path, std::string& target) {
    const PlaceInFolder place = placeOf(path);
    const int folder = posix::folderOf(place);
    struct stat status {};
    if (calls.fstatat(folder, place.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(status.st_mode)) {
        return false;
    }
    std::string buffer(static_cast<std::size_t>(status.st_size) + 1, '\0');
    ssize_t length = calls.readlinkat(folder, place.name.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return false;
    }
    buffer.resize(static_cast<std::size_t>(length));
    target = std::move(buffer);
    return true;
}

bool DiskFileSystem::mayAccess(const std::string& path, unsigned access, std::string& error) {
    int mode = ((access & accessRead) != 0 ? R_OK : 0) | ((access & accessWrite) != 0 ? W_OK : 0) |
               ((access & accessEnter) != 0 ? X_OK : 0);
    const PlaceInFolder place = placeOf(path);
    if (calls.faccessat(posix::folderOf(place), place.name.c_str(), mode, 0) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

Caller DiskFileSystem::caller() {
    static const uid_t user = calls.geteuid();
    return {static_cast<std::uint32_t>(user), user == 0};
}

} // namespace tessam::platform
