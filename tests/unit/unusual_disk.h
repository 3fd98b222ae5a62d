#pragma once

// A disk unlike this machine's, made through the system-call table: one
// without an exchange of names, or one whose reservations may not hold.

#include "platform/system_calls_posix.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <sys/vfs.h>

namespace tessam::testing {

// What the disk under the step is like.
enum class Disk {
    asItIs,
    // No exchange of names: the old file is kept by a hard link.
    noExchange,
    // A file system whose reservations may not hold: the copy is written
    // at offsets, never through mapped views.
    noViews,
};

inline int (*realRenameat2)(int, const char*, int, const char*, unsigned) = nullptr;

inline int renameWithoutExchange(int fromFolder, const char* from, int toFolder, const char* to,
                                 unsigned flags) {
    if ((flags & RENAME_EXCHANGE) != 0) {
        errno = EINVAL;
        return -1;
    }
    return realRenameat2(fromFolder, from, toFolder, to, flags);
}

inline int unknownFileSystem(int, struct statfs* system) {
    *system = {};
    return 0;
}

// The disk as `disk` says, for as long as it lives.
class DiskAs {
public:
    explicit DiskAs(Disk disk) {
        if (disk == Disk::noExchange) {
            realRenameat2 = platform::posix::calls.renameat2;
            exchange_.emplace(&platform::posix::SystemCalls::renameat2, renameWithoutExchange);
        }
        if (disk == Disk::noViews) {
            volume_.emplace(&platform::posix::SystemCalls::fstatfs, unknownFileSystem);
        }
    }

private:
    std::optional<
        platform::posix::ReplacedCall<int (*)(int, const char*, int, const char*, unsigned)>>
        exchange_;
    std::optional<platform::posix::ReplacedCall<int (*)(int, struct statfs*)>> volume_;
};

} // namespace tessam::testing
