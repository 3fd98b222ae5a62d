#pragma once

// What the POSIX sources share: the system's words for an error, a file's
// identity as stat gives it, the retry of a call a signal interrupted, and a
// descriptor that closes itself. Every call goes through the table.

#include "platform/file_system.h"
#include "platform/owned_resource.h"
#include "platform/system_calls_posix.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

namespace tessam::platform::posix {

inline std::string errorText(int code) { return std::strerror(code); }

inline FileIdentity identityOf(const struct stat& status) {
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

inline bool sameFile(const struct stat& one, const struct stat& other) {
    return identityOf(one) == identityOf(other);
}

inline std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Makes `call` again for as long as a signal interrupts it (-1 with
// EINTR), and gives what it gave then; errno tells a failure's reason.
template <typename Call> auto retryInterrupted(Call call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR) {
            return result;
        }
    }
}

// A read that `readSome` makes (read, pread); `count` 0 at the end.
template <typename ReadSome>
bool readUninterrupted(ReadSome readSome, std::size_t& count, std::string& error) {
    const ssize_t got = retryInterrupted(readSome);
    if (got < 0) {
        error = errorText(errno);
        return false;
    }
    count = static_cast<std::size_t>(got);
    return true;
}

// All of `bytes` at the descriptor's own offset.
inline bool writeAll(int fd, std::string_view bytes, std::string& error) {
    while (!bytes.empty()) {
        const ssize_t done =
            retryInterrupted([&] { return calls.write(fd, bytes.data(), bytes.size()); });
        if (done < 0) {
            error = errorText(errno);
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(done));
    }
    return true;
}

struct DescriptorTraits {
    using Value = int;
    static int none() { return -1; }
    static bool close(int fd, std::string& error) {
        if (calls.close(fd) != 0) {
            error = errorText(errno);
            return false;
        }
        return true;
    }
};

// A descriptor closed when it goes out of scope, unless it was handed on.
using OwnedDescriptor = OwnedResource<DescriptorTraits>;

} // namespace tessam::platform::posix
