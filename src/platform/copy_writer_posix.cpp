// The copy's writer on POSIX: reservations, shared mappings and the
// handler of faults in them, and the plain writes it falls back to.

#include "platform/copy_writer.h"
#include "platform/posix_support.h"

#include <csignal>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace tessam::platform {
namespace {

using posix::calls;
using posix::errorText;
using posix::retryInterrupted;

// For the handler, which may not wait on a static's first use.
std::size_t pageSize = 0;
struct sigaction earlierBusAction {};

extern "C" void meetFaultInView(int, siginfo_t* information, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(information->si_addr);
    const auto begin = reinterpret_cast<std::uintptr_t>(faultView.begin);
    const auto end = reinterpret_cast<std::uintptr_t>(faultView.end);
    if (information->si_code > 0 && begin != 0 && at >= begin && at < end) {
        const std::uintptr_t page = begin + (at - begin) / pageSize * pageSize;
        if (calls.mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            faultView.truncated = 1;
            return;
        }
    }
    // Not the copy's: the signal takes the course it would have taken
    // without this handler, a fault as its instruction is tried again.
    calls.sigaction(SIGBUS, &earlierBusAction, nullptr);
    if (information->si_code <= 0) {
        calls.raise(SIGBUS);
    }
}

// Set up with the first view; without it no view is mapped.
bool faultsInViewsAreMet() {
    static const bool installed = [] {
        pageSize = view_calls::viewGranularity();
        struct sigaction action {};
        action.sa_sigaction = meetFaultInView;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return calls.sigaction(SIGBUS, &action, &earlierBusAction) == 0;
    }();
    return installed;
}

} // namespace

namespace view_calls {

std::size_t viewGranularity() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

View mapView(int fd, std::uint64_t start, std::uint64_t to, Reservation& reservation, char*& view,
             std::string& error) {
    if (to > reservation.end) {
        // A reservation that fails may still have made the file longer.
        reservation.truncateAtEnd = true;
        const auto from = static_cast<off_t>(reservation.end);
        // fallocate itself, not posix_fallocate: where the file system cannot
        // reserve, that one writes into every block of the file instead, a
        // system call for each, and reports nothing.
        if (retryInterrupted(
                [&] { return calls.fallocate(fd, 0, from, static_cast<off_t>(to) - from); }) != 0) {
            const int code = errno;
            if (code == EOPNOTSUPP || code == ENODEV || code == ENOSYS) {
                return View::unsupported;
            }
            error = errorText(code);
            return code == ENOSPC || code == EFBIG || code == EDQUOT ? View::noRoom : View::failed;
        }
        reservation.end = to;
    }
    if (!faultsInViewsAreMet()) {
        return View::unsupported;
    }
    void* mapped = calls.mmap(nullptr, static_cast<std::size_t>(to - start), PROT_READ | PROT_WRITE,
                              MAP_SHARED, fd, static_cast<off_t>(start));
    if (mapped == MAP_FAILED) {
        return View::unsupported;
    }
    view = static_cast<char*>(mapped);
    // The view's pages made ready for writing in one call rather than in a
    // fault each as the lines reach them. A system without this call, or a
    // page it cannot ready, leaves that to the faults.
    calls.madvise(mapped, static_cast<std::size_t>(to - start), MADV_POPULATE_WRITE);
    return View::mapped;
}

bool unmapView(char* view, std::size_t size, bool, std::string& error) {
    if (calls.munmap(view, size) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

// Copy-on-write file systems (btrfs) promise nothing for a reservation,
// FUSE and network ones may not keep it, and a fault in a view where it was
// not kept is no failure the run could report well.
bool reservationsHold(std::intptr_t file) {
    constexpr long ext234 = 0xEF53;
    constexpr long xfs = 0x58465342;
    constexpr long tmpfs = 0x01021994;
    struct statfs system {};
    if (calls.fstatfs(static_cast<int>(file), &system) != 0) {
        return false;
    }
    const long type = static_cast<long>(system.f_type);
    return type == ext234 || type == xfs || type == tmpfs;
}

bool writeAt(int fd, std::uint64_t offset, const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t written = retryInterrupted(
            [&] { return calls.pwrite(fd, data, size, static_cast<off_t>(offset)); });
        if (written < 0) {
            error = errorText(errno);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool readAt(int fd, std::uint64_t offset, char* data, std::size_t size, std::size_t& count,
            std::string& error) {
    return posix::readUninterrupted(
        [&] { return calls.pread(fd, data, size, static_cast<off_t>(offset)); }, count, error);
}

bool truncateTo(int fd, std::uint64_t length, std::string& error) {
    if (retryInterrupted([&] { return calls.ftruncate(fd, static_cast<off_t>(length)); }) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

} // namespace view_calls

std::string diskFullText() { return errorText(ENOSPC); }

} // namespace tessam::platform
