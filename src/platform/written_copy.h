#pragma once

// What both platforms' copies on a disk share: the writer their bytes go
// through, the close that finishes it first, and the check of what the
// finished copy holds. Each platform's copy says how its file is closed and
// which of its handles the copy is read back through.

#include "platform/file_system.h"
#include "platform/mapped_copy.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tessam::platform {

class WrittenCopy : public ScriptCopy {
public:
    bool write(const char* data, std::size_t size, std::string& error) final {
        return writer_->write(data, size, error);
    }
    bool close(std::string& error) final;
    bool checkWritten(std::string& error) final;
    ContentSum written() const final { return written_; }

protected:
    // `file` is the copy's own handle, open for reading and writing;
    // `mapWindows` as for MappedCopy.
    WrittenCopy(std::intptr_t file, const std::string& path, std::uint64_t expectedSize,
                bool mapWindows)
        : path_(path), writer_(std::in_place, file, path, expectedSize, mapWindows) {}

    const std::string& path() const { return path_; }

    // Whether the copy still holds what was written, read back once more
    // after it took the script's place (the lock's handle reads it under
    // any name); true where no handle of it is held any more.
    bool stillHoldsWhatWasWritten(std::string& error);

    // Closes the copy's own handle; it goes whatever the answer.
    virtual bool closeFile(std::string& error) = 0;
    // After the copy was cut to its length, just before its close: gives
    // back what the cut took of its permissions (a system takes the
    // set-user-ID and set-group-ID bits off a file cut by a user who is not
    // privileged).
    virtual bool keepModeAfterCut(std::string& error) = 0;
    // A handle of the copy that stays open after its close (the lock's),
    // to read it back through; none where no such handle is held.
    virtual std::optional<std::intptr_t> readableAfterClose() const = 0;
    // The copy's own handle, while it is open.
    virtual std::intptr_t ownHandle() const = 0;

private:
    std::string path_;
    // Let go of by a close that fails, before the copy's handle is closed,
    // so that its last window goes first; kept by one that succeeds, for the
    // read back.
    std::optional<MappedCopy> writer_;
    // What it holds was checked before its close.
    bool checked_ = false;
    // Kept past the writer, which a failed close lets go of.
    ContentSum written_;
};

} // namespace tessam::platform
