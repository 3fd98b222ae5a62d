#include "platform/written_copy.h"

#include "platform/path_error.h"
#include "settings/texts.h"

namespace tessam::platform {

bool WrittenCopy::close(std::string& error) {
    if (!writer_) {
        error = texts::closedAlready(path_);
        return false;
    }
    written_ = writer_->writtenSum();
    bool finished = writer_->finish(error) && keepModeAfterCut(error);
    // Where no handle of the copy is held after its close, what it holds
    // is checked before.
    if (finished && !readableAfterClose()) {
        checked_ = finished = writer_->holdsWhatWasWritten(ownHandle(), error);
    }
    if (!finished) {
        writer_.reset();
        std::string ignored;
        closeFile(ignored);
        return false;
    }
    if (!closeFile(error)) {
        error = pathError(path_, error);
        return false;
    }
    return true;
}

bool WrittenCopy::checkWritten(std::string& error) {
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

bool WrittenCopy::stillHoldsWhatWasWritten(std::string& error) {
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

} // namespace tessam::platform
