#pragma once

// A held folder as POSIX has it open, and how a name is reached through it.

#include "platform/disk_file_system.h"
#include "platform/posix_support.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>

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

struct DirectoryCloser {
    void operator()(DIR* listing) const { calls.closedir(listing); }
};

// Reads the whole listing of the folder open as `opened` (for reading, which
// the listing takes over), handing each entry to `take(entry, folder)`,
// `folder` the descriptor the listing reads through. readdir ends with
// nullptr both at the end and on an error, which only errno tells apart: a
// listing cut short is no listing, and gives false with errno set, as a
// listing that could not be begun does.
template <typename Take> bool readWholeListing(OwnedDescriptor opened, Take take) {
    std::unique_ptr<DIR, DirectoryCloser> listing(opened.valid() ? calls.fdopendir(opened.get())
                                                                 : nullptr);
    if (listing == nullptr) {
        // Closing what was opened must not take the reason with it.
        const int code = errno;
        opened.reset();
        errno = code;
        return false;
    }
    // The listing closes it now.
    opened.release();
    for (;;) {
        errno = 0;
        const dirent* entry = calls.readdir(listing.get());
        if (entry == nullptr) {
            return errno == 0;
        }
        take(*entry, calls.dirfd(listing.get()));
    }
}

} // namespace posix
} // namespace tessam::platform
