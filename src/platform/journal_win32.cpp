// The journal on Windows: its folder held against renaming, a kept file
// moved back into its script's place.

#include "platform/disk_journal.h"
#include "platform/file_owner_win32.h"
#include "platform/paths.h"

namespace tessam::platform {

using win32::calls;
using win32::lastErrorText;
using win32::systemPath;

namespace disk {

// Windows frees a file's clusters without a wait.
const bool removalWaits = false;

bool makeFolder(const PlaceInFolder&, const std::string& path, bool& made, std::string& error) {
    made = calls().CreateDirectoryA(systemPath(path).c_str(), nullptr) != 0;
    if (!made && calls().GetLastError() != ERROR_ALREADY_EXISTS) {
        error = lastErrorText();
        return false;
    }
    return true;
}

// Shared for reading and writing but not for deletion: the journal cannot
// be renamed or replaced while a run works in it.
std::shared_ptr<const OpenFolder> openOwnFolder(const PlaceInFolder&, const std::string& path,
                                                Failure& failure) {
    auto held = std::make_shared<OpenFolder>();
    held->folder.reset(calls().CreateFileA(
        systemPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!held->folder.valid()) {
        const DWORD code = calls().GetLastError();
        failure.text = win32::errorText(code);
        failure.missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    return held;
}

bool ownedByAnother(const OpenFolder& folder, const FileStatus&) {
    return win32::ownedByAnotherUser(folder.folder.get());
}

// The script's file is closed first: a file open in this run cannot be
// replaced.
Restoring putBack(const DiskJournal& journal, const std::string& kept, const PlaceInFolder&,
                  const std::string& path, OwnedFile& current, const FileStatus&,
                  std::string& error) {
    current.reset();
    if (!calls().MoveFileExA(systemPath(journal.pathOf(kept)).c_str(), systemPath(path).c_str(),
                             MOVEFILE_REPLACE_EXISTING)) {
        error = lastErrorText();
        return Restoring::failed;
    }
    return Restoring::restored;
}

void withoutSignals(const std::function<void()>& start) { start(); }

} // namespace disk

bool DiskFileSystem::freeSpace(const std::string& path, std::uint64_t& bytes) {
    ULARGE_INTEGER available{};
    if (!calls().GetDiskFreeSpaceExA(systemPath(containingFolder(path)).c_str(), &available,
                                     nullptr, nullptr)) {
        return false;
    }
    bytes = available.QuadPart;
    return true;
}

} // namespace tessam::platform
