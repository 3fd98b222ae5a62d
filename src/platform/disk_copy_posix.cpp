// The copy's steps that POSIX takes its own way, every name reached through
// the folder held: created with its lock, its mode, removed, renamed, kept.

#include "platform/disk_copy.h"
#include "platform/path_error.h"
#include "settings/texts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tessam::platform {

using posix::calls;
using posix::folderOf;

namespace {

bool failed(const std::string& path, int code, std::string& error) {
    error = pathError(path, posix::errorText(code));
    return false;
}

bool runsAsRoot() {
    static const bool root = calls.geteuid() == 0;
    return root;
}

// A second descriptor of the copy holds its lock. A file system without
// such locks (some network ones) is written without.
bool lockCopy(const std::string& path, OpenedCopy& file, bool created, std::string& error) {
    const int fd = file.written.get();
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
    AtName found = AtName::copy;
    if (!standsAtItsName(file.place, path, file.created.identity, found, error)) {
        disk::FileStatus held;
        std::string why;
        if (found != AtName::unknown && !disk::statusOf(fd, held, why)) {
            error = pathError(path, why);
        } else if (found != AtName::unknown && held.links > 0) {
            error = texts::heldByAnotherRun;
        }
        return false;
    }
    file.held.reset(calls.fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!file.held.valid()) {
        failed(path, errno, error);
        // A copy this run just made, and holds the lock of, is its own to
        // remove: one left behind would wait for the next run unnamed.
        if (created && calls.unlinkat(folderOf(file.place), file.place.name.c_str(), 0) != 0) {
            error = texts::copyNotRemovedAfter(error, path, posix::errorText(errno));
        }
        return false;
    }
    return true;
}

// Puts a copy that went into the journal back beside its script.
bool moveBack(PlaceInFolder& place, const std::string& path, const PlaceInFolder& beside,
              std::string& error) {
    if (calls.renameat(folderOf(place), place.name.c_str(), folderOf(beside),
                       beside.name.c_str()) != 0) {
        error = texts::copyNotPutBack(path, place.name, posix::errorText(errno));
        return false;
    }
    place = beside;
    return true;
}

// The script's name and its kept file's, each in the folder it is reached
// through.
struct KeepNames {
    int scriptFolder;
    const char* scriptName;
    int keptFolder;
    const char* keptName;
};

KeepNames namesOf(const PlaceInFolder& script, const PlaceInFolder& kept) {
    return {folderOf(script), script.name.c_str(), folderOf(kept), kept.name.c_str()};
}

} // namespace

bool DiskCopy::keepModeAfterTruncate(std::string& error) {
    const std::uint32_t mode = file_.mode;
    return mode == ~0u || (mode & (S_ISUID | S_ISGID)) == 0 ||
           calls.fchmod(file_.written.get(), static_cast<mode_t>(mode)) == 0 ||
           failed(path_, errno, error);
}

// Only what differs from what the copy was created with: a copy made by the
// script's owner has its owner, and the mode of a script only it may read
// and write.
bool DiskCopy::applyMetadata(const FileMetadata& metadata, std::string& error) {
    // Owner first: a change of owner clears the set-user-ID bits that the
    // mode below puts back. Root may give the copy any owner.
    const bool ownerDiffers = file_.created.owner != metadata.owner ||
                              file_.created.group != metadata.group;
    if (runsAsRoot() && ownerDiffers) {
        if (calls.fchown(file_.written.get(), static_cast<uid_t>(metadata.owner),
                         static_cast<gid_t>(metadata.group)) != 0) {
            return failed(path_, errno, error);
        }
        file_.mode = ~0u;
    }
    if (file_.mode != metadata.mode &&
        calls.fchmod(file_.written.get(), static_cast<mode_t>(metadata.mode)) != 0) {
        return failed(path_, errno, error);
    }
    file_.mode = metadata.mode;
    return true;
}

bool DiskCopy::removeFromItsName(std::string& error) {
    const AtName found = whatStandsAt(file_.place, path_, file_.created.identity);
    if (found == AtName::nothing || found == AtName::otherFile) {
        return true;
    }
    if (calls.unlinkat(folderOf(file_.place), file_.place.name.c_str(), 0) != 0) {
        error = posix::errorText(errno);
        return false;
    }
    return true;
}

bool DiskCopy::renameOver(const std::string& script, std::string& error) {
    const PlaceInFolder scriptPlace = files_.placeOf(script);
    if (!atItsName(error)) {
        return false;
    }
    if (calls.renameat(folderOf(file_.place), file_.place.name.c_str(), folderOf(scriptPlace),
                       scriptPlace.name.c_str()) != 0) {
        error = posix::errorText(errno);
        return false;
    }
    return true;
}

// Into the journal, then exchanged there with the script: at every moment
// the script's name leads to its old file or to the copy, and whatever stood
// there is what the journal gets. Without an exchange, a hard link to the
// old file in the journal, then the copy renamed over the script.
DiskCopy::KeepStep DiskCopy::keepOldFile(const std::string& script, const Kept& into,
                                         std::string& error) {
    PlaceInFolder& place = file_.place;
    if (!atItsName(error)) {
        return KeepStep::failed;
    }
    const PlaceInFolder scriptPlace = files_.placeOf(script);
    const auto [scriptFolder, scriptName, keptFolder, keptName] = namesOf(scriptPlace, into.place);
    const PlaceInFolder besideScript = place;
    if (calls.renameat(folderOf(place), place.name.c_str(), keptFolder, keptName) != 0) {
        error = posix::errorText(errno);
        return KeepStep::none;
    }
    place = into.place;
    // A file another program renamed onto the copy's name between the look
    // and the move went in with it: looked at again in the journal, this
    // user's own and locked, it goes back where that program put it. A look
    // that cannot be made tells nothing: the checks after the step hold.
    if (whatStandsAt(place, into.path, file_.created.identity) == AtName::otherFile) {
        if (moveBack(place, path_, besideScript, error)) {
            error = takenAwayText(path_, AtName::otherFile);
        }
        return KeepStep::failed;
    }
    if (exchangeNames(keptFolder, keptName, scriptFolder, scriptName) == 0) {
        place = scriptPlace;
        return KeepStep::exchanged;
    }
    const int code = errno;
    if (!moveBack(place, path_, besideScript, error)) {
        return KeepStep::failed;
    }
    if (code == ENOENT) {
        error = texts::changedMeanwhile;
        return KeepStep::failed;
    }
    if (calls.linkat(scriptFolder, scriptName, keptFolder, keptName, 0) != 0) {
        error = posix::errorText(errno);
        return KeepStep::none;
    }
    if (calls.renameat(folderOf(place), place.name.c_str(), scriptFolder, scriptName) != 0) {
        error = posix::errorText(errno);
        calls.unlinkat(keptFolder, keptName, 0);
        return KeepStep::failed;
    }
    place = scriptPlace;
    return KeepStep::linked;
}

bool DiskCopy::putKeptBack(const std::string& script, const Kept& into, KeepStep step,
                           std::string& why) {
    const PlaceInFolder scriptPlace = files_.placeOf(script);
    const auto [scriptFolder, scriptName, keptFolder, keptName] = namesOf(scriptPlace, into.place);
    const bool back = step == KeepStep::linked
                          ? calls.renameat(keptFolder, keptName, scriptFolder, scriptName) == 0
                          : exchangeNames(keptFolder, keptName, scriptFolder, scriptName) == 0 &&
                                calls.unlinkat(keptFolder, keptName, 0) == 0;
    if (!back) {
        why = posix::errorText(errno);
    }
    return back;
}

std::unique_ptr<ScriptCopy> DiskFileSystem::createCopy(const std::string& path,
                                                       std::uint64_t expectedSize,
                                                       std::string& error) {
    // No O_TRUNC: what stands at the path is emptied only once known to be a
    // regular file of its own, and this run's. Reading too, which a shared
    // mapping for writing takes. The open itself tells a leftover from a new
    // copy: where a file system shows every file with one owner (FAT, some
    // network and FUSE ones) a copy just made may seem another user's.
    constexpr int copyFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // For its owner alone until it has the script's mode: a descriptor
    // another user opened meanwhile would read all that is written, even of
    // a script only its owner may read.
    OpenedCopy file;
    file.place = placeOf(path);
    const int folder = folderOf(file.place);
    const char* name = file.place.name.c_str();
    file.written.reset(calls.openat(folder, name, copyFlags | O_CREAT | O_EXCL, 0600));
    const bool leftover = !file.written.valid() && errno == EEXIST;
    if (leftover) {
        file.written.reset(calls.openat(folder, name, copyFlags, 0));
    }
    if (!file.written.valid()) {
        const int code = errno;
        disk::Failure failure;
        error = disk::statusAt(file.place, path, false, file.created, failure) &&
                        file.created.kind != EntryKind::regularFile
                    ? texts::refusedCopy(path)
                    : pathError(path, posix::errorText(code));
        return nullptr;
    }
    disk::FileStatus& status = file.created;
    if (!disk::statusOf(file.written.get(), status, error)) {
        error = pathError(path, error);
        return nullptr;
    }
    // A hard link would carry the emptying below, and the rename after it,
    // to whatever else that name stands for.
    if (status.kind != EntryKind::regularFile || status.links > 1) {
        error = texts::refusedCopy(path);
        return nullptr;
    }
    // What is written into another user's file is theirs to read, through a
    // descriptor they may hold already, whoever owns it once renamed.
    if (leftover && status.owner != calls.geteuid()) {
        error = texts::copyOfAnotherUser(path);
        return nullptr;
    }
    if (!lockCopy(path, file, !leftover, error)) {
        return nullptr;
    }
    // A copy that was just created is empty already.
    if (status.size != 0 &&
        posix::retryInterrupted([&file] { return calls.ftruncate(file.written.get(), 0); }) != 0) {
        failed(path, errno, error);
        return nullptr;
    }
    // Emptied or written into, a leftover loses any set-user-ID and
    // set-group-ID bits: its mode is set all the same.
    file.mode = (status.mode & (S_ISUID | S_ISGID)) != 0 ? ~0u : status.mode;
    const bool mapViews = viewsHoldOn(status.identity.volume, file.written.get());
    return std::make_unique<DiskCopy>(*this, path, std::move(file), expectedSize, mapViews);
}

} // namespace tessam::platform
