/*
 * Gives openat2 a C-style wrapper, which sets ENOSYS and returns -1 where the build's headers lack
 * it, and defines the table of system calls.
 */
#include "platform/system_calls_posix.h"

#include <cerrno>
#include <sys/syscall.h>
#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

namespace tessam::platform::posix {

int openBeneath([[maybe_unused]] int folder, [[maybe_unused]] const char* name,
                [[maybe_unused]] std::uint64_t flags, [[maybe_unused]] std::uint64_t resolve) {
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

// constinit fills every entry before any dynamic initialization, so a static's constructor that
// calls through it finds the real calls.
constinit SystemCalls calls{};

} // namespace tessam::platform::posix
