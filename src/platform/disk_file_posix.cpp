// Files on POSIX: every name reached through the folder held it lies in.

#include "platform/disk_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tessam::platform::disk {

using posix::calls;
using posix::errorText;

// Carries out the platform's file calls on POSIX by reaching each name through its held folder's
// descriptor with the *at calls, so the whole path arguments go unused. open takes its flags and
// creation mode from a table indexed by Access. Failed calls report through failWith into a
// Failure, and each stat result is copied into a FileStatus by take.
const bool scriptsMayBeLinks = true;

namespace {

// ELOOP is what openat with O_NOFOLLOW gives when a link stands at the name, so it marks a refused
// link rather than a plain error.
void failWith(int code, Failure& failure) {
    failure.text = errorText(code);
    failure.missing = code == ENOENT;
    failure.link = code == ELOOP;
}

// A link is only ever seen when stat does not follow it; a pipe, device or socket counts as other.
EntryKind kindOf(mode_t mode) {
    if (S_ISREG(mode) || S_ISDIR(mode)) {
        return S_ISREG(mode) ? EntryKind::regularFile : EntryKind::folder;
    }
    return S_ISLNK(mode) ? EntryKind::link : EntryKind::other;
}

void take(const struct stat& found, FileStatus& status) {
    status.kind = kindOf(found.st_mode);
    status.identity = posix::identityOf(found);
    status.size = static_cast<std::uint64_t>(found.st_size);
    status.links = static_cast<std::uint64_t>(found.st_nlink);
    status.modified = posix::nanoseconds(found.st_mtim);
    status.changed = posix::nanoseconds(found.st_ctim);
    // Only the owner's write bit decides readOnly, whichever user runs; mode keeps the setuid,
    // setgid and sticky bits along with the permissions.
    status.readOnly = (found.st_mode & S_IWUSR) == 0;
    status.sticky = (found.st_mode & S_ISVTX) != 0;
    status.mode = static_cast<std::uint32_t>(found.st_mode & 07777);
    status.owner = static_cast<std::uint32_t>(found.st_uid);
    status.group = static_cast<std::uint32_t>(found.st_gid);
}

} // namespace

OwnedFile open(const PlaceInFolder& place, const std::string&, Access access, Failure& failure) {
    // O_NONBLOCK so that a pipe with no writer is refused by the look at
    // what was opened instead of stopping the run; it changes nothing for a
    // regular file.
    constexpr int read = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    constexpr int made = O_CREAT | O_NOFOLLOW | O_CLOEXEC;
    struct Opening {
        int flags;
        mode_t mode;
    };
    // In the order of Access.
    static constexpr Opening openings[] = {
        {read | O_NOCTTY, 0},
        {read | O_NOFOLLOW, 0},
        {O_WRONLY | O_APPEND | made, 0600},
        {O_WRONLY | O_EXCL | made, 0644},
        {O_RDWR | O_NONBLOCK | made, 0600},
        {O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0},
    };
    // Access's enumerators index the table directly, so its rows must stay in enum order:
    // Access::newFile, the fourth, gets O_EXCL and 0644, failing wherever anything already stood.
    // The mode counts only with O_CREAT, which existingLock's row lacks.
    const Opening& how = openings[static_cast<std::size_t>(access)];
    OwnedFile opened{calls.openat(posix::folderOf(place), place.name.c_str(), how.flags, how.mode)};
    if (!opened.valid()) {
        failWith(errno, failure);
    }
    return opened;
}

bool statusOf(File file, FileStatus& status, std::string& error) {
    struct stat found {};
    if (calls.fstat(file, &found) != 0) {
        error = errorText(errno);
        return false;
    }
    take(found, status);
    return true;
}

bool statusAt(const PlaceInFolder& place, const std::string&, bool followLinks, FileStatus& status,
              Failure& failure) {
    struct stat found {};
    if (calls.fstatat(posix::folderOf(place), place.name.c_str(), &found,
                      followLinks ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        failWith(errno, failure);
        return false;
    }
    take(found, status);
    return true;
}

bool readSome(File file, char* buffer, std::size_t capacity, std::size_t& count,
              std::string& error) {
    return posix::readUninterrupted([&] { return calls.read(file, buffer, capacity); }, count,
                                    error);
}

bool rewind(File file, std::string& error) {
    // lseek returns the new offset, so seeking to 0 succeeds with 0 and fails with -1.
    if (calls.lseek(file, 0, SEEK_SET) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool writeAll(File file, std::string_view bytes, std::string& error) {
    return posix::writeAll(file, bytes, error);
}

bool tryLock(File file, bool& busy, std::string& error) {
    if (calls.flock(file, LOCK_EX | LOCK_NB) == 0) {
        return true;
    }
    // An interrupted flock counts as busy, like one already held; busy is left as it was on
    // success.
    busy = errno == EWOULDBLOCK || errno == EINTR;
    if (!busy) {
        error = errorText(errno);
    }
    return false;
}

bool removeAt(const PlaceInFolder& place, const std::string&, Failure& failure) {
    // With flags 0 only a non-folder's name goes; a link is removed itself, never what it leads
    // to.
    if (calls.unlinkat(posix::folderOf(place), place.name.c_str(), 0) != 0) {
        failWith(errno, failure);
        return false;
    }
    return true;
}

} // namespace tessam::platform::disk
