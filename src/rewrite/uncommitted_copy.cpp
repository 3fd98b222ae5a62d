/*
 * Tracks one temporary copy through open, closed, committed, kept and gone, so that discard, which
 * the destructor also runs, knows whether the copy must still be removed. Close, replace and
 * replaceKeeping move the state forward, and remove and discard end at gone with the file
 * released.
 */
#include "rewrite/uncommitted_copy.h"

#include "settings/texts.h"

#include <utility>

namespace tessam {

// A null file starts the copy as gone, so nothing is ever closed or removed for it.
UncommittedCopy::UncommittedCopy(std::unique_ptr<platform::ScriptCopy> file,
                                 const std::string& path)
    : file_(std::move(file)), path_(path), state_(file_ ? State::open : State::gone) {}

bool UncommittedCopy::close(std::string& error) {
    if (state_ != State::open) {
        return true;
    }
    // Marked closed before the close is tried, so a close that fails still leaves the copy for
    // discard to remove.
    state_ = State::closed;
    return file_->close(error);
}

bool UncommittedCopy::replace(const std::string& script, std::string& error) {
    if (!file_->replace(script, error)) {
        return false;
    }
    state_ = State::committed;
    return true;
}

platform::Keeping
UncommittedCopy::replaceKeeping(const std::string& script, platform::JournalFolder& journal,
                                const std::string& kept, const platform::FileMetadata& opened,
                                const platform::ContentSum& read, std::string& error) {
    const platform::Keeping keeping =
        file_->replaceKeeping(script, journal, kept, opened, read, error);
    // Any other outcome, failedOldKept included, leaves the state as it was, so discard still
    // removes a closed copy.
    if (keeping == platform::Keeping::kept || keeping == platform::Keeping::notKept) {
        state_ = State::committed;
    }
    return keeping;
}

void UncommittedCopy::renew(std::unique_ptr<platform::ScriptCopy> file) {
    file_ = std::move(file);
    state_ = file_ ? State::open : State::gone;
}

bool UncommittedCopy::remove(std::string& error) {
    if (!close(error)) {
        return false;
    }
    const bool removed = file_->remove(error);
    if (!removed) {
        error = texts::copyNotRemoved(path_, error);
    }
    file_.reset();
    state_ = State::gone;
    return removed;
}

std::string UncommittedCopy::discard(const std::string& failure) {
    std::string ignored;
    close(ignored);
    std::string reason = failure;
    // A committed or gone copy adds nothing, and the reason comes back equal to the failure, which
    // writeCopy relies on.
    if (state_ == State::kept) {
        reason = texts::finishedCopyStays(failure, path_);
    } else if (state_ == State::closed) {
        std::string error;
        if (!file_->remove(error)) {
            reason = texts::copyNotRemovedAfter(failure, path_, error);
        }
    }
    file_.reset();
    state_ = State::gone;
    return reason;
}

} // namespace tessam
