// The copy a script is rewritten into, on POSIX: created with its lock,
// given the script's permissions, closed, and removed or renamed over the
// script.

#include "platform/content_hash.h"
#include "platform/disk_file_system.h"
#include "platform/journal_posix.h"
#include "platform/open_folder_posix.h"
#include "platform/paths.h"
#include "platform/posix_support.h"
#include "platform/written_copy.h"
#include "settings/texts.h"

#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>

namespace tessam::platform {
namespace {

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
    static const bool root = ::geteuid() == 0;
    return root;
}

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

AtName whatStandsAt(const PlaceInFolder& place, const struct stat& copy, int& code) {
    struct stat atPath {};
    if (::fstatat(posix::folderOf(place), place.name.c_str(), &atPath, AT_SYMLINK_NOFOLLOW) != 0) {
        code = errno;
        return code == ENOENT ? AtName::nothing : AtName::unknown;
    }
    return sameFile(atPath, copy) ? AtName::copy : AtName::otherFile;
}

// Why a copy that no longer stands at its name failed, or why that could
// not be told.
std::string notAtNameText(const std::string& path, AtName found, int code) {
    return found == AtName::unknown ? path + ": " + errorText(code) : takenAwayText(path, found);
}

// A second descriptor of the copy holds its lock. A file system without
// such locks (some network ones) is written without.
bool lockCopy(const std::string& path, const PlaceInFolder& place, int fd,
              const struct stat& status, bool created, OwnedDescriptor& lock, std::string& error) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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
        if (found != AtName::unknown && ::fstat(fd, &held) != 0) {
            error = path + ": " + errorText(errno);
        } else if (found != AtName::unknown && held.st_nlink > 0) {
            error = texts::heldByAnotherRun;
        } else {
            error = notAtNameText(path, found, code);
        }
        return false;
    }
    lock.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    if (!lock.valid()) {
        error = path + ": " + errorText(errno);
        // A copy this run just made, and holds the lock of, is its own to
        // remove: one left behind would wait for the next run unnamed.
        if (created && ::unlinkat(posix::folderOf(place), place.name.c_str(), 0) != 0) {
            error = texts::copyNotRemovedAfter(error, path, errorText(errno));
        }
        return false;
    }
    return true;
}

// What the kept file was found to be.
enum class Found { asRead, changed, unknown };

// Whether the file at `name` in `folder` is the one `opened` describes, with
// the bytes `read`: its change time aside, which the step that kept it moved.
// A script that is a link is kept as the link, which must be the one the
// script was read through. One that cannot be read tells nothing either way.
Found lookAtKept(int folder, const char* name, const FileMetadata& opened, const ContentSum& read) {
    struct stat own {};
    if (::fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Found::changed : Found::unknown;
    }
    const FileIdentity ownIdentity{static_cast<std::uint64_t>(own.st_dev),
                                   static_cast<std::uint64_t>(own.st_ino)};
    if (S_ISLNK(own.st_mode)) {
        return ownIdentity == opened.atName ? Found::asRead : Found::changed;
    }
    OwnedDescriptor file{::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0) {
        return Found::unknown;
    }
    const std::int64_t modified =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    if (!S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_dev) != opened.identity.volume ||
        static_cast<std::uint64_t>(status.st_ino) != opened.identity.index ||
        static_cast<std::uint64_t>(status.st_size) != opened.size || modified != opened.modified) {
        return Found::changed;
    }
    ContentSum found;
    std::string ignored;
    if (!hashOfFile(file.get(), found, ignored)) {
        return Found::unknown;
    }
    return found == read ? Found::asRead : Found::changed;
}

class PosixCopy final : public WrittenCopy {
public:
    PosixCopy(OwnedDescriptor lock, OwnedDescriptor descriptor, const std::string& path,
              PlaceInFolder place, std::uint64_t expectedSize, bool mapWindows,
              const struct stat& created, DiskFileSystem& files)
        : WrittenCopy(descriptor.get(), path, expectedSize, mapWindows), lock_(std::move(lock)),
          descriptor_(std::move(descriptor)), place_(std::move(place)), created_(created),
          mode_(modeAsWritten(created)), files_(files) {}

    // Only what differs from what the copy was created with is changed: a
    // copy made by the script's owner has its owner, and the mode of a script
    // only its owner may read and write.
    bool applyMetadata(const FileMetadata& metadata, std::string& error) override {
        // Owner first: a change of owner clears the set-user-ID bits that the
        // mode below puts back. Root may give the copy any owner.
        const bool ownerDiffers = created_.st_uid != metadata.owner ||
                                  created_.st_gid != metadata.group;
        if (runsAsRoot() && ownerDiffers) {
            if (::fchown(descriptor_.get(), static_cast<uid_t>(metadata.owner),
                         static_cast<gid_t>(metadata.group)) != 0) {
                return failed(errno, error);
            }
            mode_ = ~0u;
        }
        if (mode_ != metadata.mode &&
            ::fchmod(descriptor_.get(), static_cast<mode_t>(metadata.mode)) != 0) {
            return failed(errno, error);
        }
        mode_ = metadata.mode;
        return true;
    }

    // A copy that another program removed, or put a file of its own in the
    // place of, is gone already: what stands there now is not this run's.
    bool remove(std::string& error) override {
        if (gone_) {
            return true;
        }
        int code = 0;
        const AtName found = whatStandsAt(place_, created_, code);
        if (found == AtName::nothing || found == AtName::otherFile) {
            return true;
        }
        if (::unlinkat(posix::folderOf(place_), place_.name.c_str(), 0) != 0) {
            error = errorText(errno);
            return false;
        }
        return true;
    }

    bool replace(const std::string& script, std::string& error) override {
        const PlaceInFolder scriptPlace = files_.placeOf(script);
        const int scriptFolder = posix::folderOf(scriptPlace);
        // What takes the script's place must be what was written and read
        // back, never a file another program put at the copy's name.
        int code = 0;
        const AtName found = whatStandsAt(place_, created_, code);
        if (found != AtName::copy) {
            error = notAtNameText(path(), found, code);
            return false;
        }
        if (::renameat(posix::folderOf(place_), place_.name.c_str(), scriptFolder,
                       scriptPlace.name.c_str()) != 0) {
            error = errorText(errno);
            return false;
        }
        // Published: the copy has no name of its own any more.
        gone_ = true;
        return publishedWhole(scriptPlace, error);
    }

    Keeping replaceKeeping(const std::string& script, JournalFolder& journal,
                           const std::string& kept, const FileMetadata& opened,
                           const ContentSum& read, std::string& error) override {
        auto* held = dynamic_cast<PosixJournal*>(&journal);
        if (held == nullptr) {
            error = texts::notOnThisFileSystem(journal.path());
            return replace(script, error) ? Keeping::notKept : Keeping::failed;
        }
        const Kept into{files_.placeOf(script), held->folder(), kept,
                        journal.path() + pathSeparator + kept};
        int code = 0;
        const AtName found = whatStandsAt(place_, created_, code);
        if (found != AtName::copy) {
            error = notAtNameText(path(), found, code);
            return Keeping::failed;
        }
        const Step step = keepStep(into, error);
        if (step == Step::none) {
            return replace(script, error) ? Keeping::notKept : Keeping::failed;
        }
        if (step == Step::failed) {
            return Keeping::failed;
        }
        return checkKept(into, step == Step::linked, opened, read, error);
    }

private:
    // Where a script's old file is kept: the script, and its name in the
    // journal.
    struct Kept {
        PlaceInFolder script;
        std::shared_ptr<const OpenFolder> journal;
        std::string name;
        std::string path;
        int journalFolder() const { return journal->descriptor.get(); }
    };

    // How the step that kept the old file went: by an exchange, by a second
    // name, not at all (nothing changed, the copy beside the script), or
    // failed.
    enum class Step { exchanged, linked, none, failed };

    // Into the journal, then exchanged there with the script: at every
    // moment the script's name leads to its old file or to the copy, and
    // whatever stood there is what the journal gets. Where there is no
    // exchange (or none allowed), a second name for the old file in the
    // journal, then the copy renamed over the script.
    Step keepStep(const Kept& into, std::string& error) {
        const int scriptFolder = posix::folderOf(into.script);
        const char* scriptName = into.script.name.c_str();
        const char* keptName = into.name.c_str();
        const PlaceInFolder besideScript = place_;
        if (::renameat(posix::folderOf(place_), place_.name.c_str(), into.journalFolder(),
                       keptName) != 0) {
            error = errorText(errno);
            return Step::none;
        }
        place_ = {into.journal, into.name};
        // A file another program renamed onto the copy's name between the
        // look before and the move went in with it. Looked at again in the
        // journal, this user's own and locked, it is never published, and
        // goes back to the copy's name, where that program put it. A look
        // that cannot be made tells nothing: the checks after the step
        // still hold.
        int code = 0;
        if (whatStandsAt(place_, created_, code) == AtName::otherFile) {
            if (moveBack(besideScript, error)) {
                error = takenAwayText(path(), AtName::otherFile);
            }
            return Step::failed;
        }
        if (exchangeNames(into.journalFolder(), keptName, scriptFolder, scriptName) == 0) {
            place_ = into.script;
            return Step::exchanged;
        }
        code = errno;
        if (!moveBack(besideScript, error)) {
            return Step::failed;
        }
        if (code == ENOENT) {
            error = texts::changedMeanwhile;
            return Step::failed;
        }
        if (::linkat(scriptFolder, scriptName, into.journalFolder(), keptName, 0) != 0) {
            error = errorText(errno);
            return Step::none;
        }
        if (::renameat(posix::folderOf(place_), place_.name.c_str(), scriptFolder, scriptName) !=
            0) {
            error = errorText(errno);
            ::unlinkat(into.journalFolder(), keptName, 0);
            return Step::failed;
        }
        place_ = into.script;
        return Step::linked;
    }

    // The script's name must lead to this copy, which must hold what was
    // written; the kept file must be the script as it was read. Otherwise
    // the old file, with any edit made to it meanwhile, goes back, and the
    // copy goes.
    Keeping checkKept(const Kept& into, bool linked, const FileMetadata& opened,
                      const ContentSum& read, std::string& error) {
        const int scriptFolder = posix::folderOf(into.script);
        const char* scriptName = into.script.name.c_str();
        const char* keptName = into.name.c_str();
        gone_ = true;
        int code = 0;
        const AtName atScript = whatStandsAt(into.script, created_, code);
        if (atScript == AtName::otherFile || atScript == AtName::nothing) {
            error = texts::replacedAfterUpdateOldKept(into.path);
            return Keeping::failedOldKept;
        }
        const bool copyHolds = stillHoldsWhatWasWritten(error);
        if (copyHolds &&
            lookAtKept(into.journalFolder(), keptName, opened, read) != Found::changed) {
            return Keeping::kept;
        }
        if (copyHolds) {
            error = texts::changedMeanwhile;
        }
        const bool back =
            linked ? ::renameat(into.journalFolder(), keptName, scriptFolder, scriptName) == 0
                   : exchangeNames(into.journalFolder(), keptName, scriptFolder, scriptName) == 0 &&
                         ::unlinkat(into.journalFolder(), keptName, 0) == 0;
        if (!back) {
            error = texts::oldFileKeptAfter(error, into.path, errorText(errno));
            return Keeping::failedOldKept;
        }
        return Keeping::failed;
    }

    // Whether the script's name, once the copy took it, leads to this copy
    // holding what was written: another program may have saved onto the
    // name, or written into the copy, just before or after the step.
    // A name that cannot be looked at tells nothing either way: the rename
    // went through.
    bool publishedWhole(const PlaceInFolder& script, std::string& error) {
        int code = 0;
        const AtName found = whatStandsAt(script, created_, code);
        if (found == AtName::otherFile || found == AtName::nothing) {
            error = texts::replacedAfterUpdate;
            return false;
        }
        return stillHoldsWhatWasWritten(error);
    }

    // Puts a copy that went into the journal back beside its script.
    bool moveBack(const PlaceInFolder& beside, std::string& error) {
        if (::renameat(posix::folderOf(place_), place_.name.c_str(), posix::folderOf(beside),
                       beside.name.c_str()) != 0) {
            error = texts::copyNotPutBack(path(), place_.name, errorText(errno));
            return false;
        }
        place_ = beside;
        return true;
    }

    bool closeFile(std::string& error) override { return descriptor_.close(error); }

    bool keepModeAfterCut(std::string& error) override {
        if (mode_ == ~0u || (mode_ & (S_ISUID | S_ISGID)) == 0) {
            return true;
        }
        if (::fchmod(descriptor_.get(), static_cast<mode_t>(mode_)) != 0) {
            return failed(errno, error);
        }
        return true;
    }

    // The lock's descriptor shares the copy's open file, for reading too.
    std::optional<std::intptr_t> readableAfterClose() const override {
        if (!lock_.valid()) {
            return std::nullopt;
        }
        return lock_.get();
    }

    std::intptr_t ownHandle() const override { return descriptor_.get(); }

    bool failed(int code, std::string& error) const {
        error = path() + ": " + errorText(code);
        return false;
    }

    // Declared first, so that it is let go of last: the copy is closed, and
    // its close checked, before it takes the script's place, and the lock
    // must outlast that.
    OwnedDescriptor lock_;
    OwnedDescriptor descriptor_;
    // Keeps the folder it is made in held for as long as it is.
    PlaceInFolder place_;
    struct stat created_;
    // As the copy was created; the mode as it stands, ~0 when unknown.
    std::uint32_t mode_;
    // Taken out of its place after it was published, or left where another
    // program put a file of its own: nothing of it is left to remove.
    bool gone_ = false;
    DiskFileSystem& files_;
};

} // namespace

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
    OwnedDescriptor opened{::openat(folder, name, copyFlags | O_CREAT | O_EXCL, 0600)};
    const bool leftover = !opened.valid() && errno == EEXIST;
    if (leftover) {
        opened.reset(::openat(folder, name, copyFlags));
    }
    if (!opened.valid()) {
        int code = errno;
        struct stat status {};
        bool existsOtherwise = ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                               !S_ISREG(status.st_mode);
        error = existsOtherwise ? texts::refusedCopy(path) : path + ": " + errorText(code);
        return nullptr;
    }
    struct stat status {};
    if (::fstat(opened.get(), &status) != 0) {
        error = path + ": " + errorText(errno);
        return nullptr;
    }
    // A second name for a file (a hard link) would carry the emptying below,
    // and the rename after it, to whatever else that name stands for.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1) {
        error = texts::refusedCopy(path);
        return nullptr;
    }
    // Whatever is written into another user's file is theirs to read, through
    // a descriptor they may hold already, whoever owns it once it is renamed.
    if (leftover && status.st_uid != ::geteuid()) {
        error = texts::copyOfAnotherUser(path);
        return nullptr;
    }
    OwnedDescriptor lock;
    if (!lockCopy(path, place, opened.get(), status, !leftover, lock, error)) {
        return nullptr;
    }
    // A copy that was just created is empty already.
    if (status.st_size != 0 && ::ftruncate(opened.get(), 0) != 0) {
        error = path + ": " + errorText(errno);
        return nullptr;
    }
    const bool mapWindows = windowsHoldOn(static_cast<std::uint64_t>(status.st_dev), opened.get());
    return std::make_unique<PosixCopy>(std::move(lock), std::move(opened), path, std::move(place),
                                       expectedSize, mapWindows, status, *this);
}

} // namespace tessam::platform
