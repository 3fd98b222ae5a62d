#include "platform/dry_checks.h"

#include "platform/file_owner_win32.h"
#include "platform/path_error.h"
#include "platform/win32_support.h"
#include "settings/texts.h"

#include <string>

namespace tessam::platform {
namespace {

// The owner is read from the disk itself: what a file system tells of an
// entry holds no owner on Windows. A leftover that cannot be opened to be
// asked is left to the run to find out.
bool ofAnotherUser(const std::string& path) {
    win32::OwnedHandle file{win32::calls().CreateFileA(
        win32::systemPath(path).c_str(), READ_CONTROL,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    return file.valid() && win32::ownedByAnotherUser(file.get());
}

} // namespace

// Who may make, remove or replace an entry in a folder is kept in access
// lists, which show only when the step is tried.
bool checkNewCopy(FileSystem&, const std::string&, std::string&) { return true; }

bool checkCopyRemovable(FileSystem&, const std::string&, const DryCopyFacts&, std::string&) {
    return true;
}

bool checkScriptReplaceable(FileSystem&, const std::string&, const std::string&,
                            const DryCopyFacts&, std::string&) {
    return true;
}

bool checkJournalCreatable(FileSystem&, const std::string&, const std::string&, std::string&) {
    return true;
}

bool checkLeftover(FileSystem&, const std::string& path, const EntryStatus& status,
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
    if (ofAnotherUser(path)) {
        error = texts::copyOfAnotherUser(path);
        return false;
    }
    return true;
}

std::string crossVolumeText() { return win32::errorText(ERROR_NOT_SAME_DEVICE); }

} // namespace tessam::platform
