#pragma once

// How a copy is written. Each line goes into a shared mapping of the copy as
// soon as it is rewritten: there it is in the file, for every reader and for
// the rename, before the next line is read, with no system call of its own.
// The file is mapped a window at a time, the window's space reserved first,
// so that a full disk shows as a failed reservation and not as a fault in
// the middle of a line. Where the file system cannot reserve or map, each
// line is written to the file instead.
//
// The steps are both platforms'; the calls they make on the file are each
// platform's own, in platform_posix.cpp and platform_win32.cpp.

#include "platform/platform.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessam::platform {

struct CopyWriter {
    // The copy's own handle, as FileHandle::value holds it.
    std::intptr_t file = -1;
    // The copy's path, which names it in a failure that only the writer sees.
    std::string path;
    // The script's size, from which the windows are sized.
    std::uint64_t expectedSize = 0;
    std::uint64_t written = 0;
    // How far the file's space is reserved; the file is that long until it
    // is finished.
    std::uint64_t reservedEnd = 0;
    // The file may be longer than what is written: a reservation went
    // further, or one that failed went part way. It is cut at the end.
    bool cutAtEnd = false;
    // The window mapped (nullptr when none is), and the part of it that is
    // still to be written: from `next`, where the next byte goes, to `end`,
    // where the reservation ends.
    char* window = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    // The file system could not reserve or map: each line is written.
    bool byWrites = false;
};

struct CopyWriterDeleter {
    // Lets go of the window, if one is still mapped.
    void operator()(CopyWriter* writer) const;
};
using OwnedCopyWriter = std::unique_ptr<CopyWriter, CopyWriterDeleter>;

OwnedCopyWriter makeCopyWriter(std::intptr_t file, const std::string& path,
                               std::uint64_t expectedSize);

// Lets go of the last window, cuts the copy to the length written, and
// deletes the writer, whatever happens (a copy without one, nullptr, has
// nothing to finish).
bool finishCopy(CopyWriter* writer, std::string& error);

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
namespace copy_steps {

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

// Reserves the copy's space up to `to` (writer.reservedEnd follows) and maps
// the file from `start` to there for writing, with faults in it met. noRoom
// and failed put the system's words into `error`.
Window mapWindow(CopyWriter& writer, std::uint64_t start, std::uint64_t to, char*& window,
                 std::string& error);

// `replaced`: a fault put the process's own memory in part of the window.
bool unmapWindow(char* window, std::size_t size, bool replaced, std::string& error);

// All `size` bytes at the file's own position.
bool writeAll(std::intptr_t file, const char* data, std::size_t size, std::string& error);
bool moveTo(std::intptr_t file, std::uint64_t offset, std::string& error);
bool cutTo(std::intptr_t file, std::uint64_t length, std::string& error);

} // namespace copy_steps
} // namespace tessam::platform
