#pragma once

// What the POSIX sources share: the system's words for an error, and a
// descriptor that closes itself.

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

namespace tessam::platform::posix {

inline std::string errorText(int code) { return std::strerror(code); }

// A descriptor closed when it goes out of scope, unless it was handed on.
class OwnedDescriptor {
public:
    OwnedDescriptor() = default;
    explicit OwnedDescriptor(int fd) : fd_(fd) {}
    OwnedDescriptor(OwnedDescriptor&& other) noexcept : fd_(other.release()) {}
    OwnedDescriptor& operator=(OwnedDescriptor&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~OwnedDescriptor() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    // Closes it now, for a caller that wants to know how that went.
    bool close(std::string& error) {
        if (::close(release()) != 0) {
            error = errorText(errno);
            return false;
        }
        return true;
    }

private:
    int fd_ = -1;
};

} // namespace tessam::platform::posix
