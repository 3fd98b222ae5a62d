// Files on Windows: every name reached by its whole path.

#include "platform/disk_file.h"
#include "settings/texts.h"

namespace tessam::platform::disk {

using win32::calls;
using win32::errorText;
using win32::lastErrorText;
using win32::systemPath;

const bool scriptsMayBeLinks = false;

namespace {

constexpr DWORD fullSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

void failWith(DWORD code, Failure& failure) {
    failure.text = errorText(code);
    failure.missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

} // namespace

OwnedFile open(const PlaceInFolder&, const std::string& path, Access access, Failure& failure) {
    constexpr DWORD own = FILE_FLAG_OPEN_REPARSE_POINT;
    constexpr DWORD normal = FILE_ATTRIBUTE_NORMAL;
    struct Opening {
        DWORD wanted;
        DWORD sharing;
        DWORD disposition;
        DWORD flags;
    };
    // In the order of Access. A script is shared with every program: the
    // copy takes its place by a rename.
    static constexpr Opening openings[] = {
        {GENERIC_READ, fullSharing, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN},
        {GENERIC_READ, fullSharing, OPEN_EXISTING, own},
        {FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS, normal | own},
        {GENERIC_WRITE, 0, CREATE_NEW, normal},
        {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
         normal | own},
        {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
         normal | own},
    };
    const Opening& how = openings[static_cast<std::size_t>(access)];
    OwnedFile opened{calls().CreateFileA(systemPath(path).c_str(), how.wanted, how.sharing, nullptr,
                                         how.disposition, how.flags, nullptr)};
    if (!opened.valid()) {
        failWith(calls().GetLastError(), failure);
        // A folder cannot be opened as a file at all; it fails as "access
        // denied", which would mislead the user.
        const DWORD attributes = access == Access::script
                                     ? calls().GetFileAttributesA(systemPath(path).c_str())
                                     : INVALID_FILE_ATTRIBUTES;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            failure.text = texts::notRegularFile;
        }
    }
    return opened;
}

// A file on a disk is one of its own only as the open handle shows it: a
// named pipe or a device such as NUL opens like a file.
bool statusOf(File file, FileStatus& status, std::string& error) {
    status = {};
    // A type it cannot tell is given as unknown too, with a reason.
    if (const DWORD type = calls().GetFileType(file); type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && calls().GetLastError() != NO_ERROR) {
            error = lastErrorText();
            return false;
        }
        return true;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    // For the change time, which BY_HANDLE_FILE_INFORMATION does not carry.
    FILE_BASIC_INFO basic{};
    if (!calls().GetFileInformationByHandle(file, &information) ||
        !calls().GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
        error = lastErrorText();
        return false;
    }
    const DWORD attributes = information.dwFileAttributes;
    status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? EntryKind::link
                  : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? EntryKind::folder
                                                                   : EntryKind::regularFile;
    status.identity = win32::identityOf(information);
    status.size = win32::sizeOf(information);
    status.links = information.nNumberOfLinks;
    status.modified = win32::timeOf(information.ftLastWriteTime);
    status.changed = basic.ChangeTime.QuadPart;
    status.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return true;
}

// Backup semantics, because without it CreateFile refuses every folder; no
// access rights, so that a folder the user may not read still tells what
// it is.
bool statusAt(const PlaceInFolder&, const std::string& path, bool followLinks, FileStatus& status,
              Failure& failure) {
    const OwnedFile opened{calls().CreateFileA(
        systemPath(path).c_str(), FILE_READ_ATTRIBUTES, fullSharing, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr)};
    if (!opened.valid()) {
        failWith(calls().GetLastError(), failure);
        return false;
    }
    return statusOf(opened.get(), status, failure.text);
}

bool readSome(File file, char* buffer, std::size_t capacity, std::size_t& count,
              std::string& error) {
    const DWORD wanted =
        static_cast<DWORD>(capacity < win32::largestTransfer ? capacity : win32::largestTransfer);
    DWORD got = 0;
    // The handle is binary: a 0x1A byte is data like any other, not the end
    // of the file as in the C runtime's text mode.
    const bool done = calls().ReadFile(file, buffer, wanted, &got, nullptr) != 0;
    if (!done) {
        error = lastErrorText();
    }
    count = got;
    return done;
}

bool rewind(File file, std::string& error) {
    LARGE_INTEGER start{};
    if (!calls().SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) {
        error = lastErrorText();
        return false;
    }
    return true;
}

bool writeAll(File file, std::string_view bytes, std::string& error) {
    return win32::writeWhole(
        bytes.data(), bytes.size(),
        [file](const char* part, DWORD wanted, DWORD& written) {
            return calls().WriteFile(file, part, wanted, &written, nullptr);
        },
        error);
}

bool tryLock(File file, bool& busy, std::string& error) {
    OVERLAPPED at{};
    if (calls().LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                           &at)) {
        return true;
    }
    const DWORD code = calls().GetLastError();
    busy = code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING;
    if (!busy) {
        error = errorText(code);
    }
    return false;
}

bool removeAt(const PlaceInFolder&, const std::string& path, Failure& failure) {
    if (!calls().DeleteFileA(systemPath(path).c_str())) {
        failWith(calls().GetLastError(), failure);
        return false;
    }
    return true;
}

} // namespace tessam::platform::disk
