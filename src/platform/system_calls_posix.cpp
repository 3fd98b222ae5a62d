// The system's own calls behind the table: each entry a thin call of the
// one it is named after, so that the table is the only place that names
// them.

#include "platform/system_calls_posix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace tessam::platform::posix {
namespace {

int openBeneath(int folder, const char* name, std::uint64_t flags, std::uint64_t resolve) {
#if defined(SYS_openat2) && defined(RESOLVE_NO_SYMLINKS)
    open_how how{};
    how.flags = flags;
    how.resolve = resolve;
    return static_cast<int>(::syscall(SYS_openat2, folder, name, &how, sizeof how));
#else
    (void)folder;
    (void)name;
    (void)flags;
    (void)resolve;
    errno = ENOSYS;
    return -1;
#endif
}

} // namespace

constinit SystemCalls calls{
    .open = [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    .openat = [](int folder, const char* name, int flags,
                 mode_t mode) { return ::openat(folder, name, flags, mode); },
    .openat2 = openBeneath,
    .read = [](int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); },
    .pread = [](int fd, void* buffer, std::size_t size,
                off_t offset) { return ::pread(fd, buffer, size, offset); },
    .write = [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
    .pwrite = [](int fd, const void* data, std::size_t size,
                 off_t offset) { return ::pwrite(fd, data, size, offset); },
    .lseek = [](int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); },
    .close = [](int fd) { return ::close(fd); },
    .dup2 = [](int fd, int to) { return ::dup2(fd, to); },
    .fcntl = [](int fd, int command, int argument) { return ::fcntl(fd, command, argument); },
    .ioctl = [](int fd, unsigned long request,
                int* argument) { return ::ioctl(fd, request, argument); },
    .isatty = [](int fd) { return ::isatty(fd); },
    .mmap = [](void* address, std::size_t size, int protection, int flags, int fd,
               off_t offset) { return ::mmap(address, size, protection, flags, fd, offset); },
    .munmap = [](void* address, std::size_t size) { return ::munmap(address, size); },
    .madvise = [](void* address, std::size_t size,
                  int advice) { return ::madvise(address, size, advice); },
    .fallocate = [](int fd, int mode, off_t offset,
                    off_t length) { return ::fallocate(fd, mode, offset, length); },
    .ftruncate = [](int fd, off_t length) { return ::ftruncate(fd, length); },
    .fstat = [](int fd, struct stat* status) { return ::fstat(fd, status); },
    .fstatat = [](int folder, const char* name, struct stat* status,
                  int flags) { return ::fstatat(folder, name, status, flags); },
    .stat = [](const char* path, struct stat* status) { return ::stat(path, status); },
    .fstatfs = [](int fd, struct statfs* system) { return ::fstatfs(fd, system); },
    .fstatvfs = [](int fd, struct statvfs* volume) { return ::fstatvfs(fd, volume); },
    .statvfs = [](const char* path, struct statvfs* volume) { return ::statvfs(path, volume); },
    .faccessat = [](int folder, const char* name, int access,
                    int flags) { return ::faccessat(folder, name, access, flags); },
    .fchmod = [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
    .fchown = [](int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); },
    .geteuid = [] { return ::geteuid(); },
    .getrlimit = [](int resource, struct rlimit* limit) { return ::getrlimit(resource, limit); },
    .flock = [](int fd, int operation) { return ::flock(fd, operation); },
    .linkat = [](int fromFolder, const char* from, int toFolder, const char* to,
                 int flags) { return ::linkat(fromFolder, from, toFolder, to, flags); },
    .renameat = [](int fromFolder, const char* from, int toFolder,
                   const char* to) { return ::renameat(fromFolder, from, toFolder, to); },
    .renameat2 = [](int fromFolder, const char* from, int toFolder, const char* to,
                    unsigned flags) { return ::renameat2(fromFolder, from, toFolder, to, flags); },
    .unlinkat = [](int folder, const char* name,
                   int flags) { return ::unlinkat(folder, name, flags); },
    .mkdirat = [](int folder, const char* name,
                  mode_t mode) { return ::mkdirat(folder, name, mode); },
    .readlink = [](const char* path, char* buffer,
                   std::size_t size) { return ::readlink(path, buffer, size); },
    .readlinkat = [](int folder, const char* name, char* buffer,
                     std::size_t size) { return ::readlinkat(folder, name, buffer, size); },
    .realpath = [](const char* path, char* resolved) { return ::realpath(path, resolved); },
    .fdopendir = [](int fd) { return ::fdopendir(fd); },
    .readdir = [](DIR* listing) { return ::readdir(listing); },
    .closedir = [](DIR* listing) { return ::closedir(listing); },
    .dirfd = [](DIR* listing) { return ::dirfd(listing); },
    .sigaction = [](int number, const struct sigaction* action,
                    struct sigaction* earlier) { return ::sigaction(number, action, earlier); },
    .signal = [](int number, SignalHandler handler) { return ::signal(number, handler); },
    .pthread_sigmask = [](int how, const sigset_t* mask,
                          sigset_t* earlier) { return ::pthread_sigmask(how, mask, earlier); },
    .raise = [](int number) { return ::raise(number); },
};

} // namespace tessam::platform::posix
