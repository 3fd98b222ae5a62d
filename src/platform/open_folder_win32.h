#pragma once

// A held folder, and any file the disk code has open, as Windows has them:
// handles.

#include "platform/disk_file_system.h"
#include "platform/win32_support.h"

namespace tessam::platform {

using OwnedFile = win32::OwnedHandle;

// A handle that lets no one rename, remove or replace the folder while the
// run is inside, and, where a link (or junction) stood at its name, one on
// the link too, which keeps it from being changed.
struct OpenFolder {
    win32::OwnedHandle link;
    win32::OwnedHandle folder;
};

} // namespace tessam::platform
