#pragma once

// How a copy's bytes are written. Each line goes into a shared mapping of
// the copy as soon as it is rewritten: there it is in the file, for every
// reader and for the rename, before the next line is read, with no system
// call of its own. The file is mapped a view at a time, the view's space
// reserved first, so that a full disk shows as a failed reservation and not
// as a fault in the middle of a line. Where a reservation is not sure to
// hold (the file system does not allocate the blocks it reserves), or
// cannot be made or mapped, each line is written at the copy's own offset
// instead, so that a copy truncated meanwhile keeps the hole that shows it.
// Every byte written goes into a running hash, which the finished copy read
// back is held against. The calls on the file are each platform's own
// (copy_writer_*.cpp).

#include "platform/content_hash.h"
#include "platform/disk_file.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tessam::platform {

// How far the copy's space is reserved, the file's length until finished.
struct Reservation {
    std::uint64_t end = 0;
    // Longer than what is written: a reservation went further, or one that
    // failed went part way.
    bool truncateAtEnd = false;
};

class CopyWriter {
public:
    // `file` open for reading and writing; `path` names it in a failure only
    // the writer sees; views sized from `expectedSize`, the script's.
    // `mapViews`: the file system holds its reservations
    // (view_calls::reservationsHold); otherwise each line is written.
    CopyWriter(disk::File file, std::string path, std::uint64_t expectedSize, bool mapViews);
    ~CopyWriter();
    CopyWriter(const CopyWriter&) = delete;
    CopyWriter& operator=(const CopyWriter&) = delete;

    // A line that fits the view is copied into it and nothing else happens.
    bool write(const char* data, std::size_t size, std::string& error) {
        writtenHash_.add(data, size);
        if (size == 0 || static_cast<std::size_t>(end_ - next_) < size) {
            return writeAcrossViews(data, size, error);
        }
        std::memcpy(next_, data, size);
        next_ += size;
        written_ += size;
        return stillWhole(error);
    }

    // Releases the last view and truncates the copy to the length written,
    // unless it was truncated shorter meanwhile: never made good with zeros.
    bool finish(std::string& error);

    // Whether the file, read back through `readable`, holds exactly the
    // bytes written.
    bool holdsWhatWasWritten(disk::File readable, std::string& error) const;

    ContentSum writtenSum() const { return {writtenHash_.length(), writtenHash_.value()}; }

private:
    bool writeAcrossViews(const char* data, std::size_t size, std::string& error);
    bool nextView(std::size_t pending, std::string& error);
    bool releaseView(std::string& error);
    bool stillWhole(std::string& error) const;
    // The system's words for a failure of the copy, with its path.
    bool failed(std::string& error) const;
    std::uint64_t viewEndFor(std::size_t pending, std::uint64_t start) const;

    disk::File file_;
    std::string path_;
    std::uint64_t expectedSize_;
    std::uint64_t written_ = 0;
    Reservation reservation_;
    // The view mapped, if any, and the part of it still to be written: from
    // `next_`, where the next byte goes, to `end_`.
    char* view_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    // Views are not, or could not be, mapped: each line is written.
    bool byWrites_;
    ContentHash writtenHash_;
};

// The view being written. A fault in it means that another program
// truncated the copy: the platform's handler puts memory of the process's
// own where the view's pages were, so that the line in hand is copied
// harmlessly, and notes it in `truncated`, checked after each line. Any
// other fault is left to end the process.
struct FaultView {
    char* volatile begin = nullptr;
    char* volatile end = nullptr;
    volatile std::sig_atomic_t truncated = 0;
};
extern FaultView faultView;

namespace view_calls {

// What a view's place in the file must be a multiple of.
std::size_t viewGranularity();

enum class View {
    mapped,
    // The file system has no room, or the file may not grow that far.
    noRoom,
    // The file system cannot reserve or cannot map; what was reserved stays.
    unsupported,
    failed,
};

// Reserves the copy's space up to `to` (`reservation` follows) and maps it
// from `start` for writing, faults met; the system's words in `error` for
// noRoom and failed.
View mapView(disk::File file, std::uint64_t start, std::uint64_t to, Reservation& reservation,
             char*& view, std::string& error);

// `replaced`: a fault put the process's own memory in part of the view.
bool unmapView(char* view, std::size_t size, bool replaced, std::string& error);

// Whether the file system that holds `file` allocates the blocks a
// reservation promises, so that a write into a view cannot want space.
bool reservationsHold(std::intptr_t file);

// All `size` bytes, at `offset` in the file.
bool writeAt(disk::File file, std::uint64_t offset, const char* data, std::size_t size,
             std::string& error);
// Up to `size` bytes from `offset`; `count` 0 past the end.
bool readAt(disk::File file, std::uint64_t offset, char* data, std::size_t size, std::size_t& count,
            std::string& error);
bool truncateTo(disk::File file, std::uint64_t length, std::string& error);

} // namespace view_calls
} // namespace tessam::platform
