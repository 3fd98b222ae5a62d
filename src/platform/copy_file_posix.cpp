// The copy a script is rewritten into, on POSIX: created with its lock,
// given the script's permissions, closed, and removed.

#include "platform/copy_file_posix.h"

#include "platform/path_error.h"
#include "settings/texts.h"

#include <fcntl.h>
#include <sys/file.h>

namespace tessam::platform {
namespace {

using posix::calls;
using posix::errorText;
using posix::OwnedDescriptor;

// The mode a copy will have once it is written, ~0 where it must be set
// all the same. The system takes the set-user-ID and set-group-ID bits off
// a file that is emptied or written into, so a leftover that had them will
// not keep them.
std::uint32_t modeAsWritten(const struct stat& created) {
    if ((created.st_mode & (S_ISUID | S_ISGID)) != 0) {
        return ~0u;
    }
    return static_cast<std::uint32_t>(created.st_mode & 07777);
}

bool runsAsRoot() {
    static const bool root = calls.geteuid() == 0;
    return root;
}

// A second descriptor of the copy holds its lock. A file system without
// such locks (some network ones) is written without.
bool lockCopy(const std::string& path, const PlaceInFolder& place, int fd,
              const struct stat& status, bool created, OwnedDescriptor& lock, std::string& error) {
    if (calls.flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            error = texts::heldByAnotherRun;
            return false;
        }
        return true;
    }
    // Another run may have put its finished copy in the script's place
    // between this open and the lock: then the file locked is the script,
    // still with a name but not this one. A file that has no name left was
    // removed, or had another put in its place, by some other program.
    int code = 0;
    const AtName found = whatStandsAt(place, status, code);
    if (found != AtName::copy) {
        struct stat held {};
        if (found != AtName::unknown && calls.fstat(fd, &held) != 0) {
            error = pathError(path, errorText(errno));
        } else if (found != AtName::unknown && held.st_nlink > 0) {
            error = texts::heldByAnotherRun;
        } else {
            error = notAtNameText(path, found, code);
        }
        return false;
    }
    lock.reset(calls.fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!lock.valid()) {
        error = pathError(path, errorText(errno));
        // A copy this run just made, and holds the lock of, is its own to
        // remove: one left behind would wait for the next run unnamed.
        if (created && calls.unlinkat(posix::folderOf(place), place.name.c_str(), 0) != 0) {
            error = texts::copyNotRemovedAfter(error, path, errorText(errno));
        }
        return false;
    }
    return true;
}

} // namespace

AtName whatStandsAt(const PlaceInFolder& place, const struct stat& copy, int& code) {
    struct stat atPath {};
    if (calls.fstatat(posix::folderOf(place), place.name.c_str(), &atPath, AT_SYMLINK_NOFOLLOW) !=
        0) {
        code = errno;
        return code == ENOENT ? AtName::nothing : AtName::unknown;
    }
    return posix::sameFile(atPath, copy) ? AtName::copy : AtName::otherFile;
}

std::string notAtNameText(const std::string& path, AtName found, int code) {
    return found == AtName::unknown ? pathError(path, errorText(code)) : takenAwayText(path, found);
}

PosixCopy::PosixCopy(OwnedDescriptor lock, OwnedDescriptor descriptor, const std::string& path,
                     PlaceInFolder place, std::uint64_t expectedSize, bool mapWindows,
                     const struct stat& created, DiskFileSystem& files)
    : WrittenCopy(descriptor.get(), path, expectedSize, mapWindows), lock_(std::move(lock)),
      descriptor_(std::move(descriptor)), place_(std::move(place)), created_(created),
      mode_(modeAsWritten(created)), files_(files) {}

// Only what differs from what the copy was created with is changed: a copy
// made by the script's owner has its owner, and the mode of a script only
// its owner may read and write.
bool PosixCopy::applyMetadata(const FileMetadata& metadata, std::string& error) {
    // Owner first: a change of owner clears the set-user-ID bits that the
    // mode below puts back. Root may give the copy any owner.
    const bool ownerDiffers = created_.st_uid != metadata.owner ||
                              created_.st_gid != metadata.group;
    if (runsAsRoot() && ownerDiffers) {
        if (calls.fchown(descriptor_.get(), static_cast<uid_t>(metadata.owner),
                         static_cast<gid_t>(metadata.group)) != 0) {
            return failed(errno, error);
        }
        mode_ = ~0u;
    }
    if (mode_ != metadata.mode &&
        calls.fchmod(descriptor_.get(), static_cast<mode_t>(metadata.mode)) != 0) {
        return failed(errno, error);
    }
    mode_ = metadata.mode;
    return true;
}

// A copy that another program removed, or put a file of its own in the
// place of, is gone already: what stands there now is not this run's.
bool PosixCopy::remove(std::string& error) {
    if (gone_) {
        return true;
    }
    int code = 0;
    const AtName found = whatStandsAt(place_, created_, code);
    if (found == AtName::nothing || found == AtName::otherFile) {
        return true;
    }
    if (calls.unlinkat(posix::folderOf(place_), place_.name.c_str(), 0) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool PosixCopy::closeFile(std::string& error) { return descriptor_.close(error); }

bool PosixCopy::keepModeAfterCut(std::string& error) {
    if (mode_ == ~0u || (mode_ & (S_ISUID | S_ISGID)) == 0) {
        return true;
    }
    if (calls.fchmod(descriptor_.get(), static_cast<mode_t>(mode_)) != 0) {
        return failed(errno, error);
    }
    return true;
}

// The lock's descriptor shares the copy's open file, for reading too.
std::optional<std::intptr_t> PosixCopy::readableAfterClose() const {
    if (!lock_.valid()) {
        return std::nullopt;
    }
    return lock_.get();
}

bool PosixCopy::failed(int code, std::string& error) const {
    error = pathError(path(), errorText(code));
    return false;
}

std::unique_ptr<ScriptCopy> DiskFileSystem::createCopy(const std::string& path,
                                                       std::uint64_t expectedSize,
                                                       std::string& error) {
    // No O_TRUNC here: whatever stands at the path is emptied only once it is
    // known to be a regular file of its own, and this run's. Open for
    // reading too, which a shared mapping for writing takes. A leftover is
    // told from a new copy by the open itself: on a file system that shows
    // every file with one owner (FAT, some network and FUSE ones) a copy
    // just made may seem another user's.
    constexpr int copyFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // Made for its owner alone: it holds the script's text line by line
    // before it is given the script's mode, and a descriptor another user
    // opened meanwhile would keep reading whatever is written, a script only
    // its owner may read too.
    PlaceInFolder place = placeOf(path);
    const int folder = posix::folderOf(place);
    const char* name = place.name.c_str();
    OwnedDescriptor opened{calls.openat(folder, name, copyFlags | O_CREAT | O_EXCL, 0600)};
    const bool leftover = !opened.valid() && errno == EEXIST;
    if (leftover) {
        opened.reset(calls.openat(folder, name, copyFlags, 0));
    }
    if (!opened.valid()) {
        const int code = errno;
        struct stat status {};
        const bool existsOtherwise = calls.fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) ==
                                         0 &&
                                     !S_ISREG(status.st_mode);
        error = existsOtherwise ? texts::refusedCopy(path) : pathError(path, errorText(code));
        return nullptr;
    }
    struct stat status {};
    if (calls.fstat(opened.get(), &status) != 0) {
        error = pathError(path, errorText(errno));
        return nullptr;
    }
    // A hard link would carry the emptying below, and the rename after it,
    // to whatever else that name stands for.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1) {
        error = texts::refusedCopy(path);
        return nullptr;
    }
    // Whatever is written into another user's file is theirs to read, through
    // a descriptor they may hold already, whoever owns it once it is renamed.
    if (leftover && status.st_uid != calls.geteuid()) {
        error = texts::copyOfAnotherUser(path);
        return nullptr;
    }
    OwnedDescriptor lock;
    if (!lockCopy(path, place, opened.get(), status, !leftover, lock, error)) {
        return nullptr;
    }
    // A copy that was just created is empty already.
    if (status.st_size != 0 &&
        posix::retryInterrupted([&opened] { return calls.ftruncate(opened.get(), 0); }) != 0) {
        error = pathError(path, errorText(errno));
        return nullptr;
    }
    const bool mapWindows = windowsHoldOn(static_cast<std::uint64_t>(status.st_dev), opened.get());
    return std::make_unique<PosixCopy>(std::move(lock), std::move(opened), path, std::move(place),
                                       expectedSize, mapWindows, status, *this);
}

} // namespace tessam::platform
