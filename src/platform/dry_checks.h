#pragma once

// What the system would refuse a copy's creation, removal or rename for,
// told from what the file system says of the entries involved. Each
// platform refuses different things (dry_checks_posix.cpp,
// dry_checks_win32.cpp); dry_checks.cpp holds the steps they share.

#include "platform/file_system.h"

#include <string>

namespace tessam::platform {

// What creating a copy found at its path, for the copy's later steps.
struct DryCopyFacts {
    // A file stands at the copy's path already, which the run would reuse.
    bool leftover = false;
};

bool checkCopyCreatable(FileSystem& files, const std::string& path, DryCopyFacts& facts,
                        std::string& error);
bool checkCopyRemovable(FileSystem& files, const std::string& path, const DryCopyFacts& facts,
                        std::string& error);
bool checkScriptReplaceable(FileSystem& files, const std::string& copy, const std::string& script,
                            const DryCopyFacts& facts, std::string& error);
// Whether the journal folder `journal` could be made in the folder `root`;
// a failure names the journal, as the run's would.
bool checkJournalCreatable(FileSystem& files, const std::string& root, const std::string& journal,
                           std::string& error);
// Whether the old file of `script` could be kept in the journal at `place`
// (where the journal is not made yet, the root it would be made in) in the
// run's one step; the reason is the one the run's note would give.
bool checkKeepable(FileSystem& files, const std::string& script, const std::string& place,
                   std::string& error);

// The platform's parts of checkCopyCreatable: a new copy at `path`, where
// nothing stands, or the leftover that `status` tells of, which the run
// would open for writing and empty.
bool checkNewCopy(FileSystem& files, const std::string& path, std::string& error);
bool checkLeftover(FileSystem& files, const std::string& path, const EntryStatus& status,
                   std::string& error);

// What keeping a script's old file in a journal on another volume fails
// with, in the system's words.
std::string crossVolumeText();

} // namespace tessam::platform
