// A finished copy put in its script's place on POSIX, the script's old file
// kept in the journal in the same step where it can be, and both checked
// once the step is made.

#include "platform/content_hash.h"
#include "platform/copy_file_posix.h"
#include "platform/disk_journal.h"
#include "platform/path_error.h"
#include "platform/paths.h"
#include "settings/texts.h"

#include <fcntl.h>

namespace tessam::platform {
namespace {

// What the kept file was found to be.
enum class Found { asRead, changed, unknown };

// Whether the file at `name` in `folder` is the one `opened` describes, with
// the bytes `read`: its change time aside, which the step that kept it moved.
// A script that is a link is kept as the link, which must be the one the
// script was read through. One that cannot be read tells nothing either way.
Found lookAtKept(int folder, const char* name, const FileMetadata& opened, const ContentSum& read) {
    struct stat own {};
    if (posix::calls.fstatat(folder, name, &own, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? Found::changed : Found::unknown;
    }
    if (S_ISLNK(own.st_mode)) {
        return posix::identityOf(own) == opened.atName ? Found::asRead : Found::changed;
    }
    posix::OwnedDescriptor file{
        posix::calls.openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0)};
    struct stat status {};
    if (!file.valid() || posix::calls.fstat(file.get(), &status) != 0) {
        return Found::unknown;
    }
    if (!S_ISREG(status.st_mode) || posix::identityOf(status) != opened.identity ||
        static_cast<std::uint64_t>(status.st_size) != opened.size ||
        posix::nanoseconds(status.st_mtim) != opened.modified) {
        return Found::changed;
    }
    ContentSum found;
    std::string ignored;
    if (!hashOfFile(file.get(), found, ignored)) {
        return Found::unknown;
    }
    return found == read ? Found::asRead : Found::changed;
}

} // namespace

bool PosixCopy::replace(const std::string& script, std::string& error) {
    const PlaceInFolder scriptPlace = files_.placeOf(script);
    const int scriptFolder = posix::folderOf(scriptPlace);
    // What takes the script's place must be what was written and read
    // back, never a file another program put at the copy's name.
    if (!atItsName(error)) {
        return false;
    }
    if (posix::calls.renameat(posix::folderOf(place_), place_.name.c_str(), scriptFolder,
                              scriptPlace.name.c_str()) != 0) {
        error = posix::errorText(errno);
        return false;
    }
    // Published: the copy has no name of its own any more.
    gone_ = true;
    return publishedWhole(scriptPlace, error);
}

Keeping PosixCopy::replaceKeeping(const std::string& script, JournalFolder& journal,
                                  const std::string& kept, const FileMetadata& opened,
                                  const ContentSum& read, std::string& error) {
    auto* held = dynamic_cast<DiskJournal*>(&journal);
    if (held == nullptr) {
        error = texts::notOnThisFileSystem(journal.path());
        return replace(script, error) ? Keeping::notKept : Keeping::failed;
    }
    const Kept into{files_.placeOf(script), held->folder(), kept,
                    journal.path() + pathSeparator + kept};
    if (!atItsName(error)) {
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

bool PosixCopy::atItsName(std::string& error) const {
    int code = 0;
    const AtName found = whatStandsAt(place_, created_, code);
    if (found != AtName::copy) {
        error = notAtNameText(path(), found, code);
        return false;
    }
    return true;
}

// Into the journal, then exchanged there with the script: at every moment
// the script's name leads to its old file or to the copy, and whatever stood
// there is what the journal gets. Where there is no exchange (or none
// allowed), a hard link to the old file in the journal, then the copy
// renamed over the script.
PosixCopy::Step PosixCopy::keepStep(const Kept& into, std::string& error) {
    const int scriptFolder = posix::folderOf(into.script);
    const char* scriptName = into.script.name.c_str();
    const char* keptName = into.name.c_str();
    const PlaceInFolder besideScript = place_;
    if (posix::calls.renameat(posix::folderOf(place_), place_.name.c_str(), into.journalFolder(),
                              keptName) != 0) {
        error = posix::errorText(errno);
        return Step::none;
    }
    place_ = {into.journal, into.name};
    // A file another program renamed onto the copy's name between the look
    // before and the move went in with it. Looked at again in the journal,
    // this user's own and locked, it is never published, and goes back to
    // the copy's name, where that program put it. A look that cannot be made
    // tells nothing: the checks after the step still hold.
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
    if (posix::calls.linkat(scriptFolder, scriptName, into.journalFolder(), keptName, 0) != 0) {
        error = posix::errorText(errno);
        return Step::none;
    }
    if (posix::calls.renameat(posix::folderOf(place_), place_.name.c_str(), scriptFolder,
                              scriptName) != 0) {
        error = posix::errorText(errno);
        posix::calls.unlinkat(into.journalFolder(), keptName, 0);
        return Step::failed;
    }
    place_ = into.script;
    return Step::linked;
}

// The script's name must lead to this copy, which must hold what was
// written; the kept file must be the script as it was read. Otherwise the
// old file, with any edit made to it meanwhile, goes back, and the copy
// goes.
Keeping PosixCopy::checkKept(const Kept& into, bool linked, const FileMetadata& opened,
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
    if (copyHolds && lookAtKept(into.journalFolder(), keptName, opened, read) != Found::changed) {
        return Keeping::kept;
    }
    if (copyHolds) {
        error = texts::changedMeanwhile;
    }
    const bool back =
        linked
            ? posix::calls.renameat(into.journalFolder(), keptName, scriptFolder, scriptName) == 0
            : exchangeNames(into.journalFolder(), keptName, scriptFolder, scriptName) == 0 &&
                  posix::calls.unlinkat(into.journalFolder(), keptName, 0) == 0;
    if (!back) {
        error = texts::oldFileKeptAfter(error, into.path, posix::errorText(errno));
        return Keeping::failedOldKept;
    }
    return Keeping::failed;
}

// Whether the script's name, once the copy took it, leads to this copy
// holding what was written: another program may have saved onto the name,
// or written into the copy, just before or after the step. A name that
// cannot be looked at tells nothing either way: the rename went through.
bool PosixCopy::publishedWhole(const PlaceInFolder& script, std::string& error) {
    int code = 0;
    const AtName found = whatStandsAt(script, created_, code);
    if (found == AtName::otherFile || found == AtName::nothing) {
        error = texts::replacedAfterUpdate;
        return false;
    }
    return stillHoldsWhatWasWritten(error);
}

// Puts a copy that went into the journal back beside its script.
bool PosixCopy::moveBack(const PlaceInFolder& beside, std::string& error) {
    if (posix::calls.renameat(posix::folderOf(place_), place_.name.c_str(), posix::folderOf(beside),
                              beside.name.c_str()) != 0) {
        error = texts::copyNotPutBack(path(), place_.name, posix::errorText(errno));
        return false;
    }
    place_ = beside;
    return true;
}

} // namespace tessam::platform
