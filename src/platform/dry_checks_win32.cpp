#include "platform/dry_checks.h"

#include "platform/disk_file_system.h"
#include "platform/dry_copy_rules.h"
#include "platform/file_owner_win32.h"
#include "platform/path_error.h"
#include "platform/paths.h"
#include "platform/win32_support.h"
#include "settings/texts.h"

#include <string>

namespace tessam::platform {

using win32::calls;

// A new copy: whether the folder takes one shows only when it is made.
bool checkNewCopy(FileSystem&, const std::string&, std::string&) { return true; }

bool checkLeftoverOpenable(FileSystem&, const std::string& path, const EntryStatus& status,
                           std::string& error) {
    if (status.kind == EntryKind::link || status.kind == EntryKind::folder) {
        error = texts::refusedCopy(path);
        return false;
    }
    if (status.readOnly) {
        error = pathError(path, win32::errorText(ERROR_ACCESS_DENIED));
        return false;
    }
    // A pipe or a device, and a hard link to a file, are refused as the
    // copy's creation refuses them.
    if (status.kind == EntryKind::other || status.links > 1) {
        error = texts::refusedCopy(path);
        return false;
    }
    return true;
}

// The owner is read from the disk itself: what a file system tells of an
// entry holds no owner on Windows. A leftover that cannot be opened to be
// asked is left to the run to find out.
bool leftoverOfAnotherUser(FileSystem&, const std::string& path, const EntryStatus&) {
    win32::OwnedHandle file{calls().CreateFileA(
        win32::systemPath(path).c_str(), READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    return file.valid() && win32::ownedByAnotherUser(file.get());
}

// Whether the folder's access rules let the replacement, or the removal,
// happen shows only when it is tried.
bool checkCopyRemovable(FileSystem&, const std::string&, const DryCopyFacts&, std::string&) {
    return true;
}

bool checkScriptReplaceable(FileSystem&, const std::string&, const std::string&,
                            const DryCopyFacts&, std::string&) {
    return true;
}

// As for a copy, whether the root takes a folder shows only when it is made.
bool checkJournalCreatable(FileSystem&, const std::string&, const std::string&, std::string&) {
    return true;
}

std::string crossVolumeText() { return win32::errorText(ERROR_NOT_SAME_DEVICE); }

} // namespace tessam::platform
