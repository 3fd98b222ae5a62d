// The journal folder of a root on Windows: never a link or junction, the
// running user's own, held against renaming, and locked.

#include "platform/journal_win32.h"

#include "platform/content_hash.h"
#include "platform/disk_file_system.h"
#include "platform/file_owner_win32.h"
#include "platform/path_error.h"
#include "platform/paths.h"
#include "settings/texts.h"

#include <array>
#include <memory>

namespace tessam::platform {

using win32::calls;
using win32::errorText;
using win32::lastErrorText;
using win32::OwnedHandle;
using win32::OwnedListing;
using win32::systemPath;

namespace {

constexpr const char* journalName = ".tessam";

constexpr DWORD fullSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool writeAll(HANDLE file, std::string_view bytes, std::string& error) {
    return win32::writeWhole(
        bytes.data(), bytes.size(),
        [file](const char* part, DWORD wanted, DWORD& written) {
            return calls().WriteFile(file, part, wanted, &written, nullptr);
        },
        error);
}

// Hands `take` each piece of `file` from where it stands to its end.
template <typename TakePiece> bool readToEnd(HANDLE file, TakePiece take, std::string& error) {
    std::array<char, 65536> buffer{};
    for (;;) {
        DWORD got = 0;
        if (!calls().ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                              nullptr)) {
            error = lastErrorText();
            return false;
        }
        if (got == 0) {
            return true;
        }
        take(buffer.data(), got);
    }
}

} // namespace

bool hashOfFile(HANDLE file, ContentSum& sum, std::string& error) {
    LARGE_INTEGER start{};
    if (!calls().SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        error = lastErrorText();
        return false;
    }
    ContentHash hash;
    if (!readToEnd(
            file, [&hash](const char* piece, DWORD size) { hash.add(piece, size); }, error)) {
        return false;
    }
    sum = {hash.length(), hash.value()};
    return true;
}

bool isAsRead(const std::string& path, const FileMetadata& opened, const ContentSum& read) {
    OwnedHandle file{calls().CreateFileA(systemPath(path).c_str(), GENERIC_READ, fullSharing,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr)};
    BY_HANDLE_FILE_INFORMATION information{};
    // A kept file that cannot be looked at tells nothing either way.
    if (!file.valid()) {
        const DWORD code = calls().GetLastError();
        return code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND;
    }
    if (!calls().GetFileInformationByHandle(file.get(), &information)) {
        return true;
    }
    if ((information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        win32::identityOf(information) != opened.identity ||
        win32::sizeOf(information) != opened.size ||
        win32::timeOf(information.ftLastWriteTime) != opened.modified) {
        return false;
    }
    ContentSum found;
    std::string ignored;
    return !hashOfFile(file.get(), found, ignored) || found == read;
}

bool Win32Journal::list(std::vector<std::string>& names, std::string& error) {
    names.clear();
    WIN32_FIND_DATAA found{};
    HANDLE first = calls().FindFirstFileA(systemPath(path_ + "\\*").c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) {
        error = pathError(path_, lastErrorText());
        return false;
    }
    const OwnedListing listing(first);
    do {
        const std::string name = found.cFileName;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    } while (calls().FindNextFileA(listing.get(), &found));
    if (DWORD code = calls().GetLastError(); code != ERROR_NO_MORE_FILES) {
        error = pathError(path_, errorText(code));
        names.clear();
        return false;
    }
    return true;
}

bool Win32Journal::read(const std::string& name, std::string& bytes, std::string& error) {
    bytes.clear();
    OwnedHandle file{calls().CreateFileA(systemPath(pathOf(name)).c_str(), GENERIC_READ,
                                         fullSharing, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!file.valid()) {
        error = pathError(pathOf(name), lastErrorText());
        return false;
    }
    if (!readToEnd(
            file.get(), [&bytes](const char* piece, DWORD size) { bytes.append(piece, size); },
            error)) {
        error = pathError(pathOf(name), error);
        return false;
    }
    return true;
}

bool Win32Journal::append(const std::string& name, std::string_view bytes, std::string& error) {
    OwnedHandle file{calls().CreateFileA(
        systemPath(pathOf(name)).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!file.valid() || !writeAll(file.get(), bytes, error)) {
        error = pathError(pathOf(name), file.valid() ? error : lastErrorText());
        return false;
    }
    if (!file.close(error)) {
        error = pathError(pathOf(name), error);
        return false;
    }
    return true;
}

bool Win32Journal::remove(const std::string& name, std::string& error) {
    if (!calls().DeleteFileA(systemPath(pathOf(name)).c_str())) {
        const DWORD code = calls().GetLastError();
        if (code != ERROR_FILE_NOT_FOUND) {
            error = pathError(pathOf(name), errorText(code));
            return false;
        }
    }
    return true;
}

bool DiskFileSystem::freeSpace(const std::string& path, std::uint64_t& bytes) {
    ULARGE_INTEGER available{};
    if (!calls().GetDiskFreeSpaceExA(systemPath(containingFolder(path)).c_str(), &available,
                                     nullptr, nullptr)) {
        return false;
    }
    bytes = available.QuadPart;
    return true;
}

std::unique_ptr<JournalFolder> DiskFileSystem::openJournal(const std::string& root, bool create,
                                                           std::string& error) {
    error.clear();
    const bool endsInSeparator = !root.empty() && (root.back() == '\\' || root.back() == '/');
    const std::string path = root + (endsInSeparator ? "" : "\\") + journalName;
    bool made = false;
    if (create) {
        made = calls().CreateDirectoryA(systemPath(path).c_str(), nullptr) != 0;
        if (!made && calls().GetLastError() != ERROR_ALREADY_EXISTS) {
            error = pathError(path, lastErrorText());
            return nullptr;
        }
    }
    OwnedHandle folder{calls().CreateFileA(
        systemPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!folder.valid()) {
        const DWORD code = calls().GetLastError();
        if ((code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) && !create) {
            return nullptr;
        }
        error = pathError(path, errorText(code));
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!calls().GetFileInformationByHandle(folder.get(), &information)) {
        error = pathError(path, lastErrorText());
        return nullptr;
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = texts::linkOrNotFolder(path);
        return nullptr;
    }
    if (win32::ownedByAnotherUser(folder.get())) {
        error = texts::belongsToAnotherUser(path);
        return nullptr;
    }
    const std::string lockPath = path + "\\lock";
    OwnedHandle lock{calls().CreateFileA(systemPath(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                         nullptr)};
    OVERLAPPED at{};
    // A second run of the same root waits here until the first is done.
    if (!lock.valid() || !calls().LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
        error = pathError(lockPath, lastErrorText());
        return nullptr;
    }
    if (made) {
        OwnedHandle ignore{calls().CreateFileA(systemPath(path + "\\.gitignore").c_str(),
                                               GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr)};
        if (!ignore.valid() || !writeAll(ignore.get(), "*\n", error)) {
            error = pathError(path + "\\.gitignore", ignore.valid() ? error : lastErrorText());
            return nullptr;
        }
    }
    return std::make_unique<Win32Journal>(path, std::move(folder), std::move(lock));
}

Restoring DiskFileSystem::restoreKept(JournalFolder& journal, const std::string& kept,
                                      const std::string& script, const ContentSum& written,
                                      std::string& error) {
    auto* held = dynamic_cast<Win32Journal*>(&journal);
    if (held == nullptr) {
        error = texts::notOnThisFileSystem(journal.path());
        return Restoring::failed;
    }
    {
        OwnedHandle current{calls().CreateFileA(systemPath(script).c_str(), GENERIC_READ,
                                                fullSharing, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
        if (!current.valid()) {
            const DWORD code = calls().GetLastError();
            if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
                return Restoring::gone;
            }
            error = errorText(code);
            return Restoring::failed;
        }
        BY_HANDLE_FILE_INFORMATION information{};
        ContentSum found;
        if (!calls().GetFileInformationByHandle(current.get(), &information)) {
            error = lastErrorText();
            return Restoring::failed;
        }
        if ((information.dwFileAttributes &
             (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            return Restoring::changed;
        }
        if (!hashOfFile(current.get(), found, error)) {
            return Restoring::failed;
        }
        if (found != written) {
            return Restoring::changed;
        }
    }
    if (!calls().MoveFileExA(systemPath(held->pathOf(kept)).c_str(), systemPath(script).c_str(),
                             MOVEFILE_REPLACE_EXISTING)) {
        error = lastErrorText();
        return Restoring::failed;
    }
    return Restoring::restored;
}

} // namespace tessam::platform
