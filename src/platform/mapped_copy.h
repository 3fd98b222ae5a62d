#pragma once

// How a copy's bytes are written. Each line goes into a shared mapping of
// the copy as soon as it is rewritten: there it is in the file, for every
// reader and for the rename, before the next line is read, with no system
// call of its own. The file is mapped a window at a time, the window's
// space reserved first, so that a full disk shows as a failed reservation
// and not as a fault in the middle of a line. Windows are mapped only where
// a reservation is sure to hold (a file system that allocates the blocks
// it reserves); elsewhere, and where the file system cannot reserve or map,
// each line is written to the file instead, at the copy's own offset, so
// that a copy cut short meanwhile keeps the hole that shows it.
//
// Every byte written goes into a running hash, and the finished copy is read
// back and held against it before it may take the script's place.
//
// The writer's logic is both platforms' (mapped_copy.cpp); the calls it
// makes on the file are each platform's own (mapped_copy_posix.cpp,
// mapped_copy_win32.cpp).

#include "platform/content_hash.h"
#include "platform/file_system.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tessam::platform {

// How far the copy's space is reserved; the file is that long until it is
// finished.
struct Reservation {
    std::uint64_t end = 0;
    // The file may be longer than what is written: a reservation went
    // further, or one that failed went part way. It is cut at the end.
    bool cutAtEnd = false;
};

class MappedCopy {
public:
    // `file` is the copy's own handle, open for reading and writing; `path`
    // names it in a failure that only the writer sees; the windows are sized
    // from `expectedSize`, the script's. `mapWindows`: the file system holds
    // its reservations (window_calls::reservationsHold); otherwise each line
    // is written.
    MappedCopy(std::intptr_t file, std::string path, std::uint64_t expectedSize, bool mapWindows);
    // Lets go of the window, if one is still mapped.
    ~MappedCopy();
    MappedCopy(const MappedCopy&) = delete;
    MappedCopy& operator=(const MappedCopy&) = delete;

    // A line that fits the window is copied into it and nothing else happens.
    bool write(const char* data, std::size_t size, std::string& error) {
        writtenHash_.add(data, size);
        if (size == 0 || static_cast<std::size_t>(end_ - next_) < size) {
            return writeAcrossWindows(data, size, error);
        }
        std::memcpy(next_, data, size);
        next_ += size;
        written_ += size;
        return stillWhole(error);
    }

    // Lets go of the last window and cuts the copy to the length written,
    // unless it was cut shorter meanwhile: that is never made good with
    // zeros.
    bool finish(std::string& error);

    // Whether the file holds exactly the bytes written, read back through
    // `readable`, a handle of the same file open for reading.
    bool holdsWhatWasWritten(std::intptr_t readable, std::string& error) const;

    ContentSum writtenSum() const { return {writtenHash_.length(), writtenHash_.value()}; }

private:
    bool writeAcrossWindows(const char* data, std::size_t size, std::string& error);
    bool nextWindow(std::size_t pending, std::string& error);
    bool releaseWindow(std::string& error);
    bool stillWhole(std::string& error) const;
    // The system's words for a failure of the copy, with its path.
    bool failed(std::string& error) const;
    std::string cutShort() const;
    std::uint64_t windowEndFor(std::size_t pending, std::uint64_t start) const;

    std::intptr_t file_;
    std::string path_;
    std::uint64_t expectedSize_;
    std::uint64_t written_ = 0;
    Reservation reservation_;
    // The window mapped (nullptr when none is), and the part of it that is
    // still to be written: from `next_`, where the next byte goes, to
    // `end_`, where the reservation ends.
    char* window_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    // Windows are not mapped on this file system, or could not be: each line
    // is written.
    bool byWrites_;
    ContentHash writtenHash_;
};

// The window being written. A fault in it means that the copy was cut short
// under the run (another program made the file shorter), and no write of the
// file can be done there: the platform's handler of such faults puts memory
// of the process's own where the window's pages were, so that the line in
// hand is copied harmlessly, and notes it in `cut`, which the writer checks
// after each line. Any other fault is left to end the process.
struct FaultWindow {
    char* volatile begin = nullptr;
    char* volatile end = nullptr;
    volatile std::sig_atomic_t cut = 0;
};
extern FaultWindow faultWindow;

// The calls on the copy that each platform makes in its own way.
namespace window_calls {

// What a window's place in the file must be a multiple of.
std::size_t windowGranularity();

enum class Window {
    mapped,
    // The file system has no room, or the file may not grow that far.
    noRoom,
    // The file system cannot reserve or cannot map; what was reserved stays.
    unsupported,
    failed,
};

// Reserves the copy's space up to `to` (`reservation` follows) and maps the
// file from `start` to there for writing, with faults in it met. noRoom and
// failed put the system's words into `error`.
Window mapWindow(std::intptr_t file, std::uint64_t start, std::uint64_t to,
                 Reservation& reservation, char*& window, std::string& error);

// `replaced`: a fault put the process's own memory in part of the window.
bool unmapWindow(char* window, std::size_t size, bool replaced, std::string& error);

// Whether the file system that holds `file` allocates the blocks a
// reservation promises, so that writing into a mapped window cannot fail
// for want of space.
bool reservationsHold(std::intptr_t file);

// All `size` bytes, at `offset` in the file.
bool writeAt(std::intptr_t file, std::uint64_t offset, const char* data, std::size_t size,
             std::string& error);
// Up to `size` bytes from `offset`; `count` 0 past the end.
bool readAt(std::intptr_t file, std::uint64_t offset, char* data, std::size_t size,
            std::size_t& count, std::string& error);
bool sizeOf(std::intptr_t file, std::uint64_t& size, std::string& error);
bool cutTo(std::intptr_t file, std::uint64_t length, std::string& error);
// The system's words for a disk that had no room for a window's page.
std::string noRoomText();

} // namespace window_calls
} // namespace tessam::platform
