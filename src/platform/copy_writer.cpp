#include "platform/copy_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace tessam::platform {

FaultWindow faultWindow;

namespace {

// A window's pages stay mapped, and count in the process's memory, until
// the window is full.
constexpr std::uint64_t largestWindow = 1u << 20;

std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

// The end of the next window, and of the space reserved: up to the
// script's size, as much as the script took; past it, as a copy that
// outgrows its script goes on growing, an eighth of what it holds. So the
// space reserved past the last line is less than a page wherever the
// script's size held, and cutting the copy to its length gives back no
// block, which on some file systems is a wait for the disk.
std::uint64_t windowEndFor(const CopyWriter& writer, std::size_t pending, std::uint64_t start) {
    const std::uint64_t expected = writer.expectedSize;
    const std::uint64_t wanted = expected > writer.written ? expected - writer.written
                                                           : writer.written / 8;
    return std::min(roundUp(writer.written + std::max<std::uint64_t>(wanted, pending),
                            copy_steps::windowGranularity()),
                    start + largestWindow);
}

bool stillWhole(const CopyWriter& writer, std::string& error) {
    // The handler sets the flag in the middle of a copy into the window;
    // the compiler must read it after that copy.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (faultWindow.cut == 0) {
        return true;
    }
    error = writer.path + " was cut short while it was being written";
    return false;
}

bool releaseWindow(CopyWriter& writer, std::string& error) {
    const bool replaced = faultWindow.cut != 0;
    faultWindow.begin = nullptr;
    faultWindow.end = nullptr;
    faultWindow.cut = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    char* window = std::exchange(writer.window, nullptr);
    const std::size_t size = static_cast<std::size_t>(writer.end - window);
    writer.next = nullptr;
    writer.end = nullptr;
    return copy_steps::unmapWindow(window, size, replaced, error);
}

bool writeFromHereOn(CopyWriter& writer, std::string& error) {
    writer.byWrites = true;
    // Nothing was written to the file itself yet: it stands at its start.
    return writer.written == 0 || copy_steps::moveTo(writer.file, writer.written, error);
}

// Maps the window that the next bytes go into, `pending` of them at least.
bool nextWindow(CopyWriter& writer, std::size_t pending, std::string& error) {
    if (writer.window != nullptr && (!stillWhole(writer, error) || !releaseWindow(writer, error))) {
        return false;
    }
    const std::uint64_t unit = copy_steps::windowGranularity();
    const std::uint64_t start = writer.written / unit * unit;
    std::uint64_t end = windowEndFor(writer, pending, start);
    char* window = nullptr;
    copy_steps::Window outcome = copy_steps::mapWindow(writer, start, end, window, error);
    // Too little room for a whole window may still be room for the line in
    // hand, which a write of it would have found.
    if (outcome == copy_steps::Window::noRoom && end > writer.written + pending) {
        end = writer.written + pending;
        outcome = copy_steps::mapWindow(writer, start, end, window, error);
    }
    if (outcome == copy_steps::Window::unsupported) {
        return writeFromHereOn(writer, error);
    }
    if (outcome != copy_steps::Window::mapped) {
        return false;
    }
    writer.window = window;
    writer.next = window + (writer.written - start);
    writer.end = window + (end - start);
    faultWindow.begin = window;
    faultWindow.end = writer.end;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

bool writeAcrossWindows(CopyWriter& writer, const char* data, std::size_t size,
                        std::string& error) {
    while (size > 0) {
        if (writer.byWrites) {
            if (!copy_steps::writeAll(writer.file, data, size, error)) {
                return false;
            }
            writer.written += size;
            return true;
        }
        const std::size_t room = static_cast<std::size_t>(writer.end - writer.next);
        if (room == 0) {
            if (!nextWindow(writer, size, error)) {
                return false;
            }
            continue;
        }
        const std::size_t part = std::min(room, size);
        std::memcpy(writer.next, data, part);
        writer.next += part;
        writer.written += part;
        data += part;
        size -= part;
    }
    return stillWhole(writer, error);
}

} // namespace

void CopyWriterDeleter::operator()(CopyWriter* writer) const {
    std::string ignored;
    if (writer->window != nullptr) {
        releaseWindow(*writer, ignored);
    }
    delete writer;
}

OwnedCopyWriter makeCopyWriter(std::intptr_t file, const std::string& path,
                               std::uint64_t expectedSize) {
    OwnedCopyWriter writer{new CopyWriter};
    writer->file = file;
    writer->path = path;
    writer->expectedSize = expectedSize;
    return writer;
}

bool finishCopy(CopyWriter* finishing, std::string& error) {
    OwnedCopyWriter owned{finishing};
    if (owned == nullptr) {
        return true;
    }
    CopyWriter& writer = *owned;
    if (writer.window != nullptr && (!stillWhole(writer, error) || !releaseWindow(writer, error))) {
        return false;
    }
    // The reservation past the last line goes.
    return !writer.cutAtEnd || copy_steps::cutTo(writer.file, writer.written, error);
}

namespace steps {

// Bound in file_operations.cpp. A line that fits the window is copied into
// it and nothing else happens.
bool writeCopy(void*, FileHandle file, const char* data, std::size_t size, std::string& error) {
    CopyWriter& writer = *file.writer;
    if (size == 0 || static_cast<std::size_t>(writer.end - writer.next) < size) {
        return writeAcrossWindows(writer, data, size, error);
    }
    std::memcpy(writer.next, data, size);
    writer.next += size;
    writer.written += size;
    return stillWhole(writer, error);
}

} // namespace steps
} // namespace tessam::platform
