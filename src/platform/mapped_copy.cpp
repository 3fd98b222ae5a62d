#include "platform/mapped_copy.h"

#include "platform/path_error.h"
#include "settings/texts.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace tessam::platform {

FaultWindow faultWindow;

namespace {

// A window's pages stay mapped, and count in the process's memory, until
// the window is full.
constexpr std::uint64_t largestWindow = 1u << 20;

// What the copy is read back in, to be held against what was written.
constexpr std::size_t readBackSize = 64 * 1024;

std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

} // namespace

MappedCopy::MappedCopy(std::intptr_t file, std::string path, std::uint64_t expectedSize,
                       bool mapWindows)
    : file_(file), path_(std::move(path)), expectedSize_(expectedSize), byWrites_(!mapWindows) {}

MappedCopy::~MappedCopy() {
    std::string ignored;
    if (window_ != nullptr) {
        releaseWindow(ignored);
    }
}

bool MappedCopy::failed(std::string& error) const {
    error = pathError(path_, error);
    return false;
}

std::string MappedCopy::cutShort() const { return texts::cutShortWhileWritten(path_); }

// The end of the next window, and of the space reserved: up to the
// script's size, as much as the script took; past it, as a copy that
// outgrows its script goes on growing, an eighth of what it holds. So the
// space reserved past the last line is less than a page wherever the
// script's size held, and cutting the copy to its length gives back no
// block, which on some file systems is a wait for the disk.
std::uint64_t MappedCopy::windowEndFor(std::size_t pending, std::uint64_t start) const {
    const std::uint64_t wanted = expectedSize_ > written_ ? expectedSize_ - written_ : written_ / 8;
    return std::min(roundUp(written_ + std::max<std::uint64_t>(wanted, pending),
                            window_calls::windowGranularity()),
                    start + largestWindow);
}

// A fault in the window is a copy cut short only when the file shows it:
// otherwise the file system could not give a page the space it needed.
bool MappedCopy::stillWhole(std::string& error) const {
    // The handler sets the flag in the middle of a copy into the window;
    // the compiler must read it after that copy.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (faultWindow.cut == 0) {
        return true;
    }
    std::uint64_t size = 0;
    if (window_calls::sizeOf(file_, size, error) && size >= written_) {
        error = window_calls::noRoomText();
        return failed(error);
    }
    error = cutShort();
    return false;
}

bool MappedCopy::releaseWindow(std::string& error) {
    const bool replaced = faultWindow.cut != 0;
    faultWindow.begin = nullptr;
    faultWindow.end = nullptr;
    faultWindow.cut = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    char* window = std::exchange(window_, nullptr);
    const std::size_t size = static_cast<std::size_t>(end_ - window);
    next_ = nullptr;
    end_ = nullptr;
    return window_calls::unmapWindow(window, size, replaced, error) || failed(error);
}

// Maps the window that the next bytes go into, `pending` of them at least.
bool MappedCopy::nextWindow(std::size_t pending, std::string& error) {
    if (window_ != nullptr && (!stillWhole(error) || !releaseWindow(error))) {
        return false;
    }
    using window_calls::Window;
    const std::uint64_t unit = window_calls::windowGranularity();
    const std::uint64_t start = written_ / unit * unit;
    std::uint64_t end = windowEndFor(pending, start);
    char* window = nullptr;
    Window outcome = window_calls::mapWindow(file_, start, end, reservation_, window, error);
    // Too little room for a whole window may still be room for the line in
    // hand, which a write of it would have found.
    if (outcome == Window::noRoom && end > written_ + pending) {
        end = written_ + pending;
        outcome = window_calls::mapWindow(file_, start, end, reservation_, window, error);
    }
    if (outcome == Window::unsupported) {
        byWrites_ = true;
        return true;
    }
    if (outcome != Window::mapped) {
        return failed(error);
    }
    window_ = window;
    next_ = window + (written_ - start);
    end_ = window + (end - start);
    faultWindow.begin = window;
    faultWindow.end = end_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

bool MappedCopy::writeAcrossWindows(const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        if (byWrites_) {
            if (!window_calls::writeAt(file_, written_, data, size, error)) {
                return failed(error);
            }
            written_ += size;
            return true;
        }
        const std::size_t room = static_cast<std::size_t>(end_ - next_);
        if (room == 0) {
            if (!nextWindow(size, error)) {
                return false;
            }
            continue;
        }
        const std::size_t part = std::min(room, size);
        std::memcpy(next_, data, part);
        next_ += part;
        written_ += part;
        data += part;
        size -= part;
    }
    return stillWhole(error);
}

bool MappedCopy::finish(std::string& error) {
    if (window_ != nullptr && (!stillWhole(error) || !releaseWindow(error))) {
        return false;
    }
    if (!reservation_.cutAtEnd) {
        return true;
    }
    // Cutting a copy that is shorter than what was written would lengthen
    // it again, with zeros.
    std::uint64_t size = 0;
    if (!window_calls::sizeOf(file_, size, error)) {
        return failed(error);
    }
    if (size < written_) {
        error = cutShort();
        return false;
    }
    // The reservation past the last line goes.
    return window_calls::cutTo(file_, written_, error) || failed(error);
}

bool MappedCopy::holdsWhatWasWritten(std::intptr_t readable, std::string& error) const {
    auto buffer = std::make_unique_for_overwrite<char[]>(
        static_cast<std::size_t>(std::min<std::uint64_t>(readBackSize, written_ + 1)));
    ContentHash found;
    for (;;) {
        // One byte more than is left to find, so that the read that reaches
        // the end shows it: a regular file is read short only at its end.
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(readBackSize, written_ - found.length() + 1));
        std::size_t count = 0;
        if (!window_calls::readAt(readable, found.length(), buffer.get(), wanted, count, error)) {
            return failed(error);
        }
        found.add(buffer.get(), count);
        // Longer than written: no need to read the rest.
        if (count < wanted || found.length() > written_) {
            break;
        }
    }
    if (found.length() < written_) {
        error = cutShort();
        return false;
    }
    if (found.length() != written_ || found.value() != writtenHash_.value()) {
        error = texts::changedWhileWritten(path_);
        return false;
    }
    return true;
}

std::string diskFullText() { return window_calls::noRoomText(); }

} // namespace tessam::platform
