#include "platform/copy_writer.h"

#include "platform/path_error.h"
#include "settings/texts.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

namespace tessam::platform {

FaultView faultView;

namespace {

// A view's pages stay mapped, counted in the process's memory, until it is
// full.
constexpr std::uint64_t largestView = 1u << 20;

// What the copy is read back in, to be held against what was written.
constexpr std::size_t readBackSize = 64 * 1024;

std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit) {
    return (value + unit - 1) / unit * unit;
}

} // namespace

CopyWriter::CopyWriter(disk::File file, std::string path, std::uint64_t expectedSize, bool mapViews)
    : file_(file), path_(std::move(path)), expectedSize_(expectedSize), byWrites_(!mapViews) {}

CopyWriter::~CopyWriter() {
    std::string ignored;
    if (view_ != nullptr) {
        releaseView(ignored);
    }
}

bool CopyWriter::failed(std::string& error) const {
    error = pathError(path_, error);
    return false;
}

// The end of the next view, and of the space reserved: up to the script's
// size, as much as the script took; past it, an eighth of what the copy
// holds. So wherever the script's size held, less than a page is reserved
// past the last line, and the truncation at the end gives back no block,
// which on some file systems is a wait for the disk.
std::uint64_t CopyWriter::viewEndFor(std::size_t pending, std::uint64_t start) const {
    const std::uint64_t wanted = expectedSize_ > written_ ? expectedSize_ - written_ : written_ / 8;
    return std::min(
        roundUp(written_ + std::max<std::uint64_t>(wanted, pending), view_calls::viewGranularity()),
        start + largestView);
}

// A fault in the view is a copy truncated only where the file shows it;
// otherwise the file system could not give a page its space.
bool CopyWriter::stillWhole(std::string& error) const {
    // Set by the handler in the middle of a copy into the view: read after.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (faultView.truncated == 0) {
        return true;
    }
    disk::FileStatus status;
    if (disk::statusOf(file_, status, error) && status.size >= written_) {
        error = diskFullText();
        return failed(error);
    }
    error = texts::cutShortWhileWritten(path_);
    return false;
}

bool CopyWriter::releaseView(std::string& error) {
    const bool replaced = faultView.truncated != 0;
    faultView.begin = nullptr;
    faultView.end = nullptr;
    faultView.truncated = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    char* view = std::exchange(view_, nullptr);
    const std::size_t size = static_cast<std::size_t>(end_ - view);
    next_ = nullptr;
    end_ = nullptr;
    return view_calls::unmapView(view, size, replaced, error) || failed(error);
}

// Maps the view that the next bytes go into, `pending` of them at least.
bool CopyWriter::nextView(std::size_t pending, std::string& error) {
    if (view_ != nullptr && (!stillWhole(error) || !releaseView(error))) {
        return false;
    }
    using view_calls::View;
    const std::uint64_t unit = view_calls::viewGranularity();
    const std::uint64_t start = written_ / unit * unit;
    std::uint64_t end = viewEndFor(pending, start);
    char* view = nullptr;
    View outcome = view_calls::mapView(file_, start, end, reservation_, view, error);
    // Too little room for a whole view may still be room for the line in
    // hand, which a write of it would have found.
    if (outcome == View::noRoom && end > written_ + pending) {
        end = written_ + pending;
        outcome = view_calls::mapView(file_, start, end, reservation_, view, error);
    }
    if (outcome == View::unsupported) {
        byWrites_ = true;
        return true;
    }
    if (outcome != View::mapped) {
        return failed(error);
    }
    view_ = view;
    next_ = view + (written_ - start);
    end_ = view + (end - start);
    faultView.begin = view;
    faultView.end = end_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    return true;
}

bool CopyWriter::writeAcrossViews(const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        if (byWrites_) {
            if (!view_calls::writeAt(file_, written_, data, size, error)) {
                return failed(error);
            }
            written_ += size;
            return true;
        }
        const std::size_t room = static_cast<std::size_t>(end_ - next_);
        if (room == 0) {
            if (!nextView(size, error)) {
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

bool CopyWriter::finish(std::string& error) {
    if (view_ != nullptr && (!stillWhole(error) || !releaseView(error))) {
        return false;
    }
    if (!reservation_.truncateAtEnd) {
        return true;
    }
    // Truncating a copy that is shorter than what was written would lengthen
    // it again, with zeros.
    disk::FileStatus status;
    if (!disk::statusOf(file_, status, error)) {
        return failed(error);
    }
    if (status.size < written_) {
        error = texts::cutShortWhileWritten(path_);
        return false;
    }
    // The reservation past the last line goes.
    return view_calls::truncateTo(file_, written_, error) || failed(error);
}

bool CopyWriter::holdsWhatWasWritten(disk::File readable, std::string& error) const {
    auto buffer = std::make_unique_for_overwrite<char[]>(
        static_cast<std::size_t>(std::min<std::uint64_t>(readBackSize, written_ + 1)));
    ContentHash found;
    for (;;) {
        // One byte more than is left to find, so that the read that reaches
        // the end shows it: a regular file is read short only at its end.
        const std::size_t wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(readBackSize, written_ - found.length() + 1));
        std::size_t count = 0;
        if (!view_calls::readAt(readable, found.length(), buffer.get(), wanted, count, error)) {
            return failed(error);
        }
        found.add(buffer.get(), count);
        // Longer than written: no need to read the rest.
        if (count < wanted || found.length() > written_) {
            break;
        }
    }
    if (found.length() < written_) {
        error = texts::cutShortWhileWritten(path_);
        return false;
    }
    if (found.length() != written_ || found.value() != writtenHash_.value()) {
        error = texts::changedWhileWritten(path_);
        return false;
    }
    return true;
}

} // namespace tessam::platform
