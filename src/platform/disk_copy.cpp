// The copy's steps that both platforms take alike.

#include "platform/disk_copy.h"

#include "platform/disk_journal.h"
#include "platform/path_error.h"
#include "settings/texts.h"

#include <utility>

namespace tessam::platform {

AtName whatStandsAt(const PlaceInFolder& place, const std::string& path, const FileIdentity& copy,
                    std::string* why) {
    disk::FileStatus status;
    disk::Failure failure;
    if (!disk::statusAt(place, path, false, status, failure)) {
        if (why != nullptr) {
            *why = failure.text;
        }
        return failure.missing ? AtName::nothing : AtName::unknown;
    }
    // Windows tells no identity of a pipe or a device, which a program
    // outside it may put at the name: that tells nothing either way.
    if (status.identity == FileIdentity{}) {
        return AtName::unknown;
    }
    return status.identity == copy ? AtName::copy : AtName::otherFile;
}

bool standsAtItsName(const PlaceInFolder& place, const std::string& path, const FileIdentity& copy,
                     AtName& found, std::string& error) {
    std::string why;
    found = whatStandsAt(place, path, copy, &why);
    if (found == AtName::copy) {
        return true;
    }
    error = found == AtName::unknown ? pathError(path, why) : takenAwayText(path, found);
    return false;
}

DiskCopy::DiskCopy(DiskFileSystem& files, std::string path, OpenedCopy file,
                   std::uint64_t expectedSize, bool mapViews)
    : file_(std::move(file)), files_(files), path_(std::move(path)) {
    writer_.emplace(file_.written.get(), path_, expectedSize, mapViews);
}

// The lock's handle is held past the close, to read the copy back through.
std::optional<disk::File> DiskCopy::readableAfterClose() const {
    if (!file_.held.valid()) {
        return std::nullopt;
    }
    return file_.held.get();
}

bool DiskCopy::atItsName(std::string& error) const {
    AtName found = AtName::copy;
    return standsAtItsName(file_.place, path_, file_.created.identity, found, error);
}

AtName DiskCopy::atScript(const std::string& script) const {
    return whatStandsAt(files_.placeOf(script), script, file_.created.identity);
}

bool DiskCopy::close(std::string& error) {
    if (!writer_) {
        error = texts::closedAlready(path_);
        return false;
    }
    written_ = writer_->writtenSum();
    bool finished = writer_->finish(error) && keepModeAfterTruncate(error);
    // Where no handle of the copy is held after its close, what it holds
    // is checked before.
    if (finished && !readableAfterClose()) {
        checked_ = finished = writer_->holdsWhatWasWritten(file_.written.get(), error);
    }
    if (!finished) {
        writer_.reset();
        std::string ignored;
        file_.written.close(ignored);
        return false;
    }
    if (!file_.written.close(error)) {
        error = pathError(path_, error);
        return false;
    }
    return true;
}

bool DiskCopy::checkWritten(std::string& error) {
    if (checked_) {
        return true;
    }
    const std::optional<disk::File> readable = readableAfterClose();
    if (!writer_ || !readable) {
        error = texts::closedAlready(path_);
        return false;
    }
    return writer_->holdsWhatWasWritten(*readable, error);
}

bool DiskCopy::stillHoldsWhatWasWritten(std::string& error) {
    const std::optional<disk::File> readable = readableAfterClose();
    if (!writer_ || !readable) {
        return true;
    }
    if (!writer_->holdsWhatWasWritten(*readable, error)) {
        error = texts::changedWhilePublished(path_);
        return false;
    }
    return true;
}

bool DiskCopy::remove(std::string& error) { return gone_ || removeFromItsName(error); }

bool DiskCopy::replace(const std::string& script, std::string& error) {
    if (!renameOver(script, error)) {
        return false;
    }
    // Published: the copy has no name of its own any more.
    gone_ = true;
    return publishedWhole(script, error);
}

// A name that cannot be looked at tells nothing either way: the rename went
// through.
bool DiskCopy::publishedWhole(const std::string& script, std::string& error) {
    const AtName found = atScript(script);
    if (found == AtName::otherFile || found == AtName::nothing) {
        error = texts::replacedAfterUpdate;
        return false;
    }
    return stillHoldsWhatWasWritten(error);
}

Keeping DiskCopy::replaceKeeping(const std::string& script, JournalFolder& journal,
                                 const std::string& kept, const FileMetadata& opened,
                                 const ContentSum& read, std::string& error) {
    const auto* onDisk = dynamic_cast<const DiskJournal*>(&journal);
    if (onDisk == nullptr) {
        error = texts::notOnThisFileSystem(journal.path());
        return replace(script, error) ? Keeping::notKept : Keeping::failed;
    }
    const Kept into{onDisk->placeOf(kept), onDisk->pathOf(kept)};
    const KeepStep step = keepOldFile(script, into, error);
    if (step == KeepStep::none) {
        return replace(script, error) ? Keeping::notKept : Keeping::failed;
    }
    if (step == KeepStep::failed) {
        return Keeping::failed;
    }
    gone_ = true;
    return checkKept(script, into, step, opened, read, error);
}

// The script's name must lead to this copy, which must hold what was
// written; the kept file must be the script as it was read. Otherwise the
// old file, with any edit made to it meanwhile, goes back, and the copy
// goes.
Keeping DiskCopy::checkKept(const std::string& script, const Kept& into, KeepStep step,
                            const FileMetadata& opened, const ContentSum& read,
                            std::string& error) {
    const AtName found = atScript(script);
    if (found == AtName::otherFile || found == AtName::nothing) {
        error = texts::replacedAfterUpdateOldKept(into.path);
        return Keeping::failedOldKept;
    }
    const bool copyHolds = stillHoldsWhatWasWritten(error);
    if (copyHolds && keptAsRead(into, opened, read)) {
        return Keeping::kept;
    }
    if (copyHolds) {
        error = texts::changedMeanwhile;
    }
    std::string why;
    if (!putKeptBack(script, into, step, why)) {
        error = texts::oldFileKeptAfter(error, into.path, why);
        return Keeping::failedOldKept;
    }
    return Keeping::failed;
}

// A script that is a link is kept as the link, which must be the one the
// script was read through. The kept file's change time is no change: the
// step that kept it moved it. A kept file that cannot be looked at tells
// nothing either way.
bool DiskCopy::keptAsRead(const Kept& into, const FileMetadata& opened,
                          const ContentSum& read) const {
    const PlaceInFolder& place = into.place;
    disk::FileStatus status;
    disk::Failure failure;
    if (disk::scriptsMayBeLinks) {
        if (!disk::statusAt(place, into.path, false, status, failure)) {
            return !failure.missing;
        }
        if (status.kind == EntryKind::link) {
            return status.identity == opened.atName;
        }
    }
    const OwnedFile kept = disk::open(place, into.path, disk::Access::ownFile, failure);
    std::string ignored;
    // Seen at its name a moment before (where scripts may be links), a kept
    // file gone at the open was taken by another program meanwhile, which
    // tells nothing either.
    if (!kept.valid()) {
        return disk::scriptsMayBeLinks || !failure.missing;
    }
    if (!disk::statusOf(kept.get(), status, ignored)) {
        return true;
    }
    if (status.kind != EntryKind::regularFile || status.identity != opened.identity ||
        status.size != opened.size || status.modified != opened.modified) {
        return false;
    }
    ContentSum found;
    return !hashOfFile(kept.get(), found, ignored) || found == read;
}

} // namespace tessam::platform
