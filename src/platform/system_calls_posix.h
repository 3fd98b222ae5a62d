#pragma once

// Every call the POSIX sources make to the system, as one table of function
// pointers, and nothing in src/platform calls the system but through it. A
// test replaces an entry (ReplacedCall) to have any call of the real disk
// code fail, or be interrupted, at its n-th use; the real one comes back
// when the replacement goes.
//
// Each entry is named after its call and takes its arguments, with fixed
// ones where the call is variadic (open's mode, fcntl's argument).

#include <cstddef>
#include <cstdint>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/vfs.h>
#include <utility>

namespace tessam::platform::posix {

using SignalHandler = void (*)(int);

struct SystemCalls {
    // Files and descriptors.
    int (*open)(const char* path, int flags, mode_t mode);
    int (*openat)(int folder, const char* name, int flags, mode_t mode);
    // -1 with ENOSYS where the kernel, or the build's headers, have none.
    int (*openat2)(int folder, const char* name, std::uint64_t flags, std::uint64_t resolve);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    ssize_t (*pwrite)(int fd, const void* data, std::size_t size, off_t offset);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*close)(int fd);
    int (*dup2)(int fd, int to);
    int (*fcntl)(int fd, int command, int argument);
    int (*ioctl)(int fd, unsigned long request, int* argument);
    int (*isatty)(int fd);

    // Mapped views and the space behind them.
    void* (*mmap)(void* address, std::size_t size, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, std::size_t size);
    int (*madvise)(void* address, std::size_t size, int advice);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    int (*ftruncate)(int fd, off_t length);

    // What a file is, and its volume.
    int (*fstat)(int fd, struct stat* status);
    int (*fstatat)(int folder, const char* name, struct stat* status, int flags);
    int (*stat)(const char* path, struct stat* status);
    int (*fstatfs)(int fd, struct statfs* system);
    int (*fstatvfs)(int fd, struct statvfs* volume);
    int (*statvfs)(const char* path, struct statvfs* volume);
    int (*faccessat)(int folder, const char* name, int access, int flags);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    uid_t (*geteuid)();
    int (*getrlimit)(int resource, struct rlimit* limit);

    // Locks.
    int (*flock)(int fd, int operation);

    // Names in folders.
    int (*linkat)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
    int (*renameat)(int fromFolder, const char* from, int toFolder, const char* to);
    int (*renameat2)(int fromFolder, const char* from, int toFolder, const char* to,
                     unsigned flags);
    int (*unlinkat)(int folder, const char* name, int flags);
    int (*mkdirat)(int folder, const char* name, mode_t mode);
    ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
    ssize_t (*readlinkat)(int folder, const char* name, char* buffer, std::size_t size);
    char* (*realpath)(const char* path, char* resolved);

    // Listings.
    DIR* (*fdopendir)(int fd);
    dirent* (*readdir)(DIR* listing);
    int (*closedir)(DIR* listing);
    int (*dirfd)(DIR* listing);

    // Signals.
    int (*sigaction)(int number, const struct sigaction* action, struct sigaction* earlier);
    SignalHandler (*signal)(int number, SignalHandler handler);
    int (*pthread_sigmask)(int how, const sigset_t* mask, sigset_t* earlier);
    int (*raise)(int number);
};

// The table every POSIX source calls through; the system's own calls until
// a test replaces some.
extern SystemCalls calls;

// One entry of the table replaced for as long as this lives; what stood
// there before comes back in the destructor.
template <typename Function> class ReplacedCall {
public:
    ReplacedCall(Function SystemCalls::*entry, Function replacement)
        : entry_(entry), earlier_(std::exchange(calls.*entry, replacement)) {}
    ~ReplacedCall() { calls.*entry_ = earlier_; }
    ReplacedCall(const ReplacedCall&) = delete;
    ReplacedCall& operator=(const ReplacedCall&) = delete;

private:
    Function SystemCalls::*entry_;
    Function earlier_;
};

} // namespace tessam::platform::posix
