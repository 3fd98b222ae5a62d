// The copy's steps that both platforms take alike.

#include "platform/disk_copy.h"

#include "platform/path_error.h"
#include "platform/paths.h"
#include "settings/texts.h"

#include <utility>

namespace tessam::platform {

DiskCopy::DiskCopy(OwnedOpenCopy file, std::string path, std::uint64_t expectedSize, bool mapViews)
    : file_(std::move(file)), path_(std::move(path)) {
    writer_.emplace(writtenThrough(), path_, expectedSize, mapViews);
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
        checked_ = finished = writer_->holdsWhatWasWritten(writtenThrough(), error);
    }
    if (!finished) {
        writer_.reset();
        std::string ignored;
        closeWritten(ignored);
        return false;
    }
    if (!closeWritten(error)) {
        error = pathError(path_, error);
        return false;
    }
    return true;
}

bool DiskCopy::checkWritten(std::string& error) {
    if (checked_) {
        return true;
    }
    const std::optional<std::intptr_t> readable = readableAfterClose();
    if (!writer_ || !readable) {
        error = texts::closedAlready(path_);
        return false;
    }
    return writer_->holdsWhatWasWritten(*readable, error);
}

bool DiskCopy::stillHoldsWhatWasWritten(std::string& error) {
    const std::optional<std::intptr_t> readable = readableAfterClose();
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
    const Kept into{journal, kept, journal.path() + pathSeparator + kept};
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

} // namespace tessam::platform
