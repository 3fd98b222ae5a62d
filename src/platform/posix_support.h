#pragma once

// What the POSIX sources share: the system's words for an error, and a
// descriptor that closes itself.

#include "platform/owned_resource.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace tessam::platform::posix {

inline std::string errorText(int code) { return std::strerror(code); }

// A read of up to `size` bytes that `readSome` makes (read, pread), made
// again for as long as a signal interrupts it; `count` 0 at the end.
template <typename ReadSome>
bool readUninterrupted(ReadSome readSome, std::size_t& count, std::string& error) {
    for (;;) {
        ssize_t got = readSome();
        if (got >= 0) {
            count = static_cast<std::size_t>(got);
            return true;
        }
        if (errno != EINTR) {
            error = errorText(errno);
            return false;
        }
    }
}

// The soft limit on descriptors where it is low enough for those open to
// matter; 0 where it is not (none, or some thousands).
inline std::size_t lowDescriptorLimit() {
    struct rlimit limit {};
    constexpr rlim_t plenty = 4096;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur >= plenty) {
        return 0;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

// How many descriptors are open below `limit`: cheap where the limit is low.
inline std::size_t descriptorsOpen(std::size_t limit) {
    std::size_t open = 0;
    for (std::size_t fd = 0; fd < limit; ++fd) {
        if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) {
            ++open;
        }
    }
    return open;
}

struct DescriptorTraits {
    using Value = int;
    static int none() { return -1; }
    static bool close(int fd, std::string& error) {
        if (::close(fd) != 0) {
            error = errorText(errno);
            return false;
        }
        return true;
    }
};

// A descriptor closed when it goes out of scope, unless it was handed on.
using OwnedDescriptor = OwnedResource<DescriptorTraits>;

} // namespace tessam::platform::posix
