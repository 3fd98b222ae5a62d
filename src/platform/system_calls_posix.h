#pragma once

// Every call the POSIX sources make to the system, as one table of function
// pointers, and nothing in src/platform calls the system but through it. A
// test replaces an entry (ReplacedCall) to have any call of the real disk
// code fail, or be interrupted, at its n-th use. Each entry is named after
// its call and starts as it, with fixed arguments where the call is variadic.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace tessam::platform::posix {

using SignalHandler = void (*)(int);

// The C library has no openat2: -1 with ENOSYS where the kernel, or the
// build's headers, have none.
inline int openBeneath([[maybe_unused]] int folder, [[maybe_unused]] const char* name,
                       [[maybe_unused]] std::uint64_t flags,
                       [[maybe_unused]] std::uint64_t resolve) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    open_how how{};
    how.flags = flags;
    how.resolve = resolve;
    return static_cast<int>(::syscall(SYS_openat2, folder, name, &how, sizeof how));
#else
    errno = ENOSYS;
    return -1;
#endif
}

struct SystemCalls {
    // Files and descriptors.
    int (*open)(const char*, int, mode_t) = [](auto... given) { return ::open(given...); };
    int (*openat)(int, const char*, int, mode_t) = [](auto... given) { return ::openat(given...); };
    int (*openat2)(int, const char*, std::uint64_t, std::uint64_t) = openBeneath;
    ssize_t (*read)(int, void*, std::size_t) = ::read;
    ssize_t (*pread)(int, void*, std::size_t, off_t) = ::pread;
    ssize_t (*write)(int, const void*, std::size_t) = ::write;
    ssize_t (*pwrite)(int, const void*, std::size_t, off_t) = ::pwrite;
    off_t (*lseek)(int, off_t, int) = ::lseek;
    int (*close)(int) = ::close;
    int (*dup2)(int, int) = ::dup2;
    int (*fcntl)(int, int, int) = [](auto... given) { return ::fcntl(given...); };
    int (*ioctl)(int, unsigned long, int*) = [](auto... given) { return ::ioctl(given...); };
    int (*isatty)(int) = ::isatty;

    // Mapped views and the space behind them.
    void* (*mmap)(void*, std::size_t, int, int, int, off_t) = ::mmap;
    int (*munmap)(void*, std::size_t) = ::munmap;
    int (*madvise)(void*, std::size_t, int) = ::madvise;
    int (*fallocate)(int, int, off_t, off_t) = ::fallocate;
    int (*ftruncate)(int, off_t) = ::ftruncate;

    // What a file is, and its volume.
    int (*fstat)(int, struct stat*) = ::fstat;
    int (*fstatat)(int, const char*, struct stat*, int) = ::fstatat;
    int (*stat)(const char*, struct stat*) = ::stat;
    int (*fstatfs)(int, struct statfs*) = ::fstatfs;
    int (*fstatvfs)(int, struct statvfs*) = ::fstatvfs;
    int (*statvfs)(const char*, struct statvfs*) = ::statvfs;
    int (*faccessat)(int, const char*, int, int) = ::faccessat;
    int (*fchmod)(int, mode_t) = ::fchmod;
    int (*fchown)(int, uid_t, gid_t) = ::fchown;
    uid_t (*geteuid)() = ::geteuid;
    int (*getrlimit)(int, struct rlimit*) = ::getrlimit;
    int (*flock)(int, int) = ::flock;

    // Names in folders, and listings.
    int (*linkat)(int, const char*, int, const char*, int) = ::linkat;
    int (*renameat)(int, const char*, int, const char*) = ::renameat;
    int (*renameat2)(int, const char*, int, const char*, unsigned) = ::renameat2;
    int (*unlinkat)(int, const char*, int) = ::unlinkat;
    int (*mkdirat)(int, const char*, mode_t) = ::mkdirat;
    ssize_t (*readlink)(const char*, char*, std::size_t) = ::readlink;
    ssize_t (*readlinkat)(int, const char*, char*, std::size_t) = ::readlinkat;
    char* (*realpath)(const char*, char*) = ::realpath;
    DIR* (*fdopendir)(int) = ::fdopendir;
    dirent* (*readdir)(DIR*) = ::readdir;
    int (*closedir)(DIR*) = ::closedir;
    int (*dirfd)(DIR*) = ::dirfd;

    // Signals.
    int (*sigaction)(int, const struct sigaction*, struct sigaction*) = ::sigaction;
    SignalHandler (*signal)(int, SignalHandler) = ::signal;
    int (*pthread_sigmask)(int, const sigset_t*, sigset_t*) = ::pthread_sigmask;
    int (*raise)(int) = ::raise;
};

// The table every POSIX source calls through.
inline constinit SystemCalls calls{};

// One entry of the table replaced for as long as this lives.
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
