#pragma once

// A held folder, and any file the disk code has open, as POSIX has them:
// descriptors.

#include "platform/disk_file_system.h"
#include "platform/posix_support.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace tessam::platform {

using OwnedFile = posix::OwnedDescriptor;

struct OpenFolder {
    // Opened for the path alone (O_PATH): enough to reach the names in it,
    // and to read what it is, where the folder may not be listed.
    posix::OwnedDescriptor descriptor;
};

namespace posix {

// The folder the name of `place` is relative to, for the *at calls.
inline int folderOf(const PlaceInFolder& place) {
    return place.folder ? place.folder->descriptor.get() : AT_FDCWD;
}

} // namespace posix

// Exchanges two names in one step: each then names the other's file.
inline int exchangeNames(int fromFolder, const char* from, int toFolder, const char* to) {
    return posix::calls.renameat2(fromFolder, from, toFolder, to, RENAME_EXCHANGE);
}

// A file system, or a kernel, that has no exchange of names.
inline bool noExchange(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

} // namespace tessam::platform
