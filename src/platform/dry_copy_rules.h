#pragma once

// What each system refuses the creation of a copy for, asked in turn by the
// steps that dry_checks.cpp takes for every system; dry_checks_posix.cpp and
// dry_checks_win32.cpp answer.

#include "platform/file_system.h"

#include <string>

namespace tessam::platform {

// Whether a new copy may be made at `path`, where nothing stands.
bool checkNewCopy(FileSystem& files, const std::string& path, std::string& error);

// Whether the leftover at `path`, as `status` tells of it, may be opened for
// writing and emptied, whoever owns it.
bool checkLeftoverOpenable(FileSystem& files, const std::string& path, const EntryStatus& status,
                           std::string& error);

// Whether the leftover belongs to another user.
bool leftoverOfAnotherUser(FileSystem& files, const std::string& path, const EntryStatus& status);

// What keeping a script's old file in a journal on another volume fails
// with, in the system's words.
std::string crossVolumeText();

} // namespace tessam::platform
