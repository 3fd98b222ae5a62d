// The copy's steps that POSIX takes its own way, every name reached through
// the folder held: created with its lock, its mode, removed, renamed, kept.

#include "platform/disk_copy.h"
#include "platform/disk_journal.h"
#include "platform/open_folder_posix.h"
#include "platform/path_error.h"
#include "platform/posix_support.h"
#include "settings/texts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace tessam::platform {

using posix::calls;
using posix::errorText;
using posix::OwnedDescriptor;

struct OpenCopy {
    // Declared first, to be released last: the lock outlasts the close, and
    // the copy taking the script's place.
    OwnedDescriptor lock;
    OwnedDescriptor descriptor;
    // Where its name is now; holding the folder keeps it held for as long
    // as the copy is.
    PlaceInFolder place;
    struct stat created;
    // The mode as it stands, ~0 when unknown.
    std::uint32_t mode;
    DiskFileSystem& files;
};

void OpenCopyCloser::operator()(OpenCopy* file) const { delete file; }

namespace {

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

bool failed(const std::string& path, int code, std::string& error) {
    error = pathError(path, errorText(code));
    return false;
}

// What stands at the copy's name `place` now, as the answer to whether it
// is the copy `copy` describes; `code` the reason where that cannot be told.
AtName whatStandsAt(const PlaceInFolder& place, const struct stat& copy, int* code = nullptr) {
    struct stat atPath {};
    if (calls.fstatat(posix::folderOf(place), place.name.c_str(), &atPath, AT_SYMLINK_NOFOLLOW) !=
        0) {
        if (code != nullptr) {
            *code = errno;
        }
        return errno == ENOENT ? AtName::nothing : AtName::unknown;
    }
    return posix::sameFile(atPath, copy) ? AtName::copy : AtName::otherFile;
}

// Why a copy that no longer stands at its name failed, or why that could
// not be told.
std::string notAtNameText(const std::string& path, AtName found, int code) {
    return found == AtName::unknown ? pathError(path, errorText(code)) : takenAwayText(path, found);
}

// Whether the copy still stands at its name: the one file a step may
// publish.
bool atItsName(const OpenCopy& file, const std::string& path, std::string& error) {
    int code = 0;
    const AtName found = whatStandsAt(file.place, file.created, &code);
    if (found != AtName::copy) {
        error = notAtNameText(path, found, code);
        return false;
    }
    return true;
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
    const AtName found = whatStandsAt(place, status, &code);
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

// Puts a copy that went into the journal back beside its script.
bool moveBack(OpenCopy& file, const std::string& path, const PlaceInFolder& beside,
              std::string& error) {
    if (calls.renameat(posix::folderOf(file.place), file.place.name.c_str(),
                       posix::folderOf(beside), beside.name.c_str()) != 0) {
        error = texts::copyNotPutBack(path, file.place.name, errorText(errno));
        return false;
    }
    file.place = beside;
    return true;
}

int journalFolder(const JournalFolder& journal) {
    return static_cast<const DiskJournal&>(journal).folder()->descriptor.get();
}

} // namespace

std::intptr_t DiskCopy::writtenThrough() const { return file_->descriptor.get(); }

// The lock's descriptor shares the copy's open file, for reading too.
std::optional<std::intptr_t> DiskCopy::readableAfterClose() const {
    if (!file_->lock.valid()) {
        return std::nullopt;
    }
    return file_->lock.get();
}

bool DiskCopy::closeWritten(std::string& error) { return file_->descriptor.close(error); }

bool DiskCopy::keepModeAfterTruncate(std::string& error) {
    const std::uint32_t mode = file_->mode;
    return mode == ~0u || (mode & (S_ISUID | S_ISGID)) == 0 ||
           calls.fchmod(file_->descriptor.get(), static_cast<mode_t>(mode)) == 0 ||
           failed(path_, errno, error);
}

// Only what differs from what the copy was created with is changed: a copy
// made by the script's owner has its owner, and the mode of a script only
// its owner may read and write.
bool DiskCopy::applyMetadata(const FileMetadata& metadata, std::string& error) {
    OpenCopy& file = *file_;
    // Owner first: a change of owner clears the set-user-ID bits that the
    // mode below puts back. Root may give the copy any owner.
    const bool ownerDiffers = file.created.st_uid != metadata.owner ||
                              file.created.st_gid != metadata.group;
    if (runsAsRoot() && ownerDiffers) {
        if (calls.fchown(file.descriptor.get(), static_cast<uid_t>(metadata.owner),
                         static_cast<gid_t>(metadata.group)) != 0) {
            return failed(path_, errno, error);
        }
        file.mode = ~0u;
    }
    if (file.mode != metadata.mode &&
        calls.fchmod(file.descriptor.get(), static_cast<mode_t>(metadata.mode)) != 0) {
        return failed(path_, errno, error);
    }
    file.mode = metadata.mode;
    return true;
}

bool DiskCopy::removeFromItsName(std::string& error) {
    const AtName found = whatStandsAt(file_->place, file_->created);
    if (found == AtName::nothing || found == AtName::otherFile) {
        return true;
    }
    if (calls.unlinkat(posix::folderOf(file_->place), file_->place.name.c_str(), 0) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool DiskCopy::renameOver(const std::string& script, std::string& error) {
    const PlaceInFolder scriptPlace = file_->files.placeOf(script);
    if (!atItsName(*file_, path_, error)) {
        return false;
    }
    if (calls.renameat(posix::folderOf(file_->place), file_->place.name.c_str(),
                       posix::folderOf(scriptPlace), scriptPlace.name.c_str()) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

AtName DiskCopy::atScript(const std::string& script) const {
    return whatStandsAt(file_->files.placeOf(script), file_->created);
}

// Into the journal, then exchanged there with the script: at every moment
// the script's name leads to its old file or to the copy, and whatever stood
// there is what the journal gets. Where there is no exchange (or none
// allowed), a hard link to the old file in the journal, then the copy
// renamed over the script.
DiskCopy::KeepStep DiskCopy::keepOldFile(const std::string& script, const Kept& into,
                                         std::string& error) {
    const auto* journal = dynamic_cast<const DiskJournal*>(&into.journal);
    if (journal == nullptr) {
        error = texts::notOnThisFileSystem(into.journal.path());
        return KeepStep::none;
    }
    OpenCopy& file = *file_;
    if (!atItsName(file, path_, error)) {
        return KeepStep::failed;
    }
    const PlaceInFolder scriptPlace = file.files.placeOf(script);
    const int scriptFolder = posix::folderOf(scriptPlace);
    const char* scriptName = scriptPlace.name.c_str();
    const int keptFolder = journal->folder()->descriptor.get();
    const char* keptName = into.name.c_str();
    const PlaceInFolder besideScript = file.place;
    if (calls.renameat(posix::folderOf(file.place), file.place.name.c_str(), keptFolder,
                       keptName) != 0) {
        error = errorText(errno);
        return KeepStep::none;
    }
    file.place = {journal->folder(), into.name};
    // A file another program renamed onto the copy's name between the look
    // before and the move went in with it. Looked at again in the journal,
    // this user's own and locked, it is never published, and goes back to
    // the copy's name, where that program put it. A look that cannot be made
    // tells nothing: the checks after the step still hold.
    if (whatStandsAt(file.place, file.created) == AtName::otherFile) {
        if (moveBack(file, path_, besideScript, error)) {
            error = takenAwayText(path_, AtName::otherFile);
        }
        return KeepStep::failed;
    }
    if (exchangeNames(keptFolder, keptName, scriptFolder, scriptName) == 0) {
        file.place = scriptPlace;
        return KeepStep::exchanged;
    }
    const int code = errno;
    if (!moveBack(file, path_, besideScript, error)) {
        return KeepStep::failed;
    }
    if (code == ENOENT) {
        error = texts::changedMeanwhile;
        return KeepStep::failed;
    }
    if (calls.linkat(scriptFolder, scriptName, keptFolder, keptName, 0) != 0) {
        error = errorText(errno);
        return KeepStep::none;
    }
    if (calls.renameat(posix::folderOf(file.place), file.place.name.c_str(), scriptFolder,
                       scriptName) != 0) {
        error = errorText(errno);
        calls.unlinkat(keptFolder, keptName, 0);
        return KeepStep::failed;
    }
    file.place = scriptPlace;
    return KeepStep::linked;
}

// A script that is a link is kept as the link, which must be the one the
// script was read through. The kept file's change time is no change: the
// step that kept it moved it.
bool DiskCopy::keptAsRead(const Kept& into, const FileMetadata& opened,
                          const ContentSum& read) const {
    const int folder = journalFolder(into.journal);
    const char* name = into.name.c_str();
    struct stat own {};
    if (calls.fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno != ENOENT;
    }
    if (S_ISLNK(own.st_mode)) {
        return posix::identityOf(own) == opened.atName;
    }
    OwnedDescriptor kept{
        calls.openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0)};
    struct stat status {};
    if (!kept.valid() || calls.fstat(kept.get(), &status) != 0) {
        return true;
    }
    if (!S_ISREG(status.st_mode) || posix::identityOf(status) != opened.identity ||
        static_cast<std::uint64_t>(status.st_size) != opened.size ||
        posix::nanoseconds(status.st_mtim) != opened.modified) {
        return false;
    }
    ContentSum found;
    std::string ignored;
    return !hashOfFile(kept.get(), found, ignored) || found == read;
}

bool DiskCopy::putKeptBack(const std::string& script, const Kept& into, KeepStep step,
                           std::string& why) {
    const PlaceInFolder scriptPlace = file_->files.placeOf(script);
    const int scriptFolder = posix::folderOf(scriptPlace);
    const char* scriptName = scriptPlace.name.c_str();
    const int keptFolder = journalFolder(into.journal);
    const char* keptName = into.name.c_str();
    const bool back = step == KeepStep::linked
                          ? calls.renameat(keptFolder, keptName, scriptFolder, scriptName) == 0
                          : exchangeNames(keptFolder, keptName, scriptFolder, scriptName) == 0 &&
                                calls.unlinkat(keptFolder, keptName, 0) == 0;
    if (!back) {
        why = errorText(errno);
    }
    return back;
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
    const bool mapViews = viewsHoldOn(static_cast<std::uint64_t>(status.st_dev), opened.get());
    OwnedOpenCopy file{new OpenCopy{std::move(lock), std::move(opened), std::move(place), status,
                                    modeAsWritten(status), *this}};
    return std::make_unique<DiskCopy>(std::move(file), path, expectedSize, mapViews);
}

} // namespace tessam::platform
