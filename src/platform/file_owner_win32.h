#pragma once

// Whose a file is, on Windows: its owner against the account the run acts
// as.

#include "platform/win32_support.h"

namespace tessam::platform::win32 {

// True only where the file's owner is known and is neither the run's user
// nor the owner the run gives what it creates (the Administrators group,
// for an elevated run): a file system that keeps no owners, as FAT does,
// makes every file the run's own.
bool ownedByAnotherUser(HANDLE file);

} // namespace tessam::platform::win32
