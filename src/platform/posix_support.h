#pragma once

// What the POSIX sources share: the system's words for an error, and a
// descriptor that closes itself.

#include "platform/owned_resource.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>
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
