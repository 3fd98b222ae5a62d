#pragma once

// A held folder as POSIX has it open, and how a name is reached through it.

#include "platform/disk_file_system.h"
#include "platform/posix_support.h"

#include <fcntl.h>

namespace tessam::platform {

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
} // namespace tessam::platform
