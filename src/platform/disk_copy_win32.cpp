// The copy's steps that Windows takes its own way: created with its lock,
// removed and renamed through its own handle, the old file kept by a hard
// link.

#include "platform/disk_copy.h"
#include "platform/file_owner_win32.h"
#include "platform/path_error.h"
#include "settings/texts.h"

#include <algorithm>
#include <vector>

namespace tessam::platform {

using win32::calls;
using win32::errorText;
using win32::systemPath;

namespace {

// Runs agree through a lock on one byte far beyond any script's end, which
// no read or write of the copy ever reaches.
constexpr DWORD lockOffsetHigh = 0x7FFFFFFF;

// Where the headers leave it out (they compare the Windows version against
// the wrong kind of number), the class of FILE_DISPOSITION_INFO_EX.
constexpr auto dispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// A named pipe or a device such as NUL or CON opens like a file (on many
// Windows versions a script called nul.py names the NUL device): only a file
// on a disk, not a folder or a link, takes a copy. Emptying a file with a
// hard link would empty whatever else that name stands for. A read-only
// leftover says so as its open for writing would.
bool refuseFile(HANDLE handle, const std::string& path, disk::FileStatus& status,
                std::string& error) {
    if (!disk::statusOf(handle, status, error) || status.kind != EntryKind::regularFile) {
        error = texts::refusedCopy(path);
        return true;
    }
    if (status.readOnly) {
        error = pathError(path, errorText(ERROR_ACCESS_DENIED));
        return true;
    }
    if (status.links > 1) {
        error = texts::refusedCopy(path);
        return true;
    }
    return false;
}

// Why the copy's own handle could not be opened, in the words its checks
// would have given: a folder or a link opens only as what it is; another
// user's file the run may not delete.
std::string whyNotOpened(const std::string& path, const std::string& systemName, DWORD code) {
    if (code == ERROR_SHARING_VIOLATION) {
        // Another run holds the copy, which no program may delete meanwhile.
        return std::string(texts::heldByAnotherRun);
    }
    OwnedFile found{calls().CreateFileA(
        systemName.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (found.valid()) {
        disk::FileStatus status;
        std::string refused;
        if (refuseFile(found.get(), path, status, refused)) {
            return refused;
        }
        if (win32::ownedByAnotherUser(found.get())) {
            return texts::copyOfAnotherUser(path);
        }
    }
    return pathError(path, errorText(code));
}

// Whatever name it has now. Where the file system can, the name goes at
// once, even while a scanner holds the file; elsewhere with the last handle.
bool removeThrough(HANDLE own, std::string& error) {
    FILE_DISPOSITION_INFO_EX at{FILE_DISPOSITION_FLAG_DELETE |
                                FILE_DISPOSITION_FLAG_POSIX_SEMANTICS};
    if (calls().SetFileInformationByHandle(own, dispositionInfoEx, &at, sizeof at)) {
        return true;
    }
    FILE_DISPOSITION_INFO closing{TRUE};
    if (!calls().SetFileInformationByHandle(own, FileDispositionInfo, &closing, sizeof closing)) {
        error = win32::lastErrorText();
        return false;
    }
    return true;
}

// The name a rename is given: absolute, and in the \\?\ form where the Win32
// path rules would change it.
std::wstring renameTarget(const std::string& script) {
    const std::wstring name = win32::wideText(systemPath(script));
    if (name.starts_with(L"\\\\?\\")) {
        return name;
    }
    DWORD length = calls().GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    length = calls().GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
    if (length == 0 || length >= full.size()) {
        return name;
    }
    full.resize(length);
    return full;
}

} // namespace

// Windows keeps a file's attributes when it is truncated.
bool DiskCopy::keepModeAfterTruncate(std::string&) { return true; }

// A script carries the permissions it inherits from its folder, as the copy
// beside it does; the caller deals with the read-only attribute.
bool DiskCopy::applyMetadata(const FileMetadata&, std::string&) { return true; }

// No other program could take the copy away meanwhile.
bool DiskCopy::removeFromItsName(std::string& error) {
    return removeThrough(file_.held.get(), error);
}

// Virus scanners, indexers and cloud-sync clients open a file the moment it
// is closed and keep it a few milliseconds, failing a rename meanwhile with
// a sharing violation or access denied; about a second outlasts them.
bool DiskCopy::renameOver(const std::string& script, std::string& error) {
    constexpr int attempts = 10;
    constexpr DWORD pauseMilliseconds = 100;
    const std::wstring target = renameTarget(script);
    const std::size_t size =
        offsetof(FILE_RENAME_INFO, FileName) + (target.size() + 1) * sizeof(wchar_t);
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::copy(target.begin(), target.end(), rename->FileName);
    for (int attempt = 1;; ++attempt) {
        if (calls().SetFileInformationByHandle(file_.held.get(), FileRenameInfo, rename,
                                               static_cast<DWORD>(size))) {
            return true;
        }
        const DWORD code = calls().GetLastError();
        // No program may remove the copy while its handle is open; only one
        // that does not go through Windows can (the host's own under an
        // emulator, the server's own on a network share).
        if (code == ERROR_FILE_NOT_FOUND) {
            error = takenAwayText(path_, AtName::nothing);
            return false;
        }
        const bool passing = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
        if (!passing || attempt == attempts) {
            error = errorText(code);
            return false;
        }
        calls().Sleep(pauseMilliseconds);
    }
}

// At every moment the script's name leads to one file or the other.
DiskCopy::KeepStep DiskCopy::keepOldFile(const std::string& script, const Kept& into,
                                         std::string& error) {
    if (!calls().CreateHardLinkA(systemPath(into.path).c_str(), systemPath(script).c_str(),
                                 nullptr)) {
        const DWORD code = calls().GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            error = texts::changedMeanwhile;
            return KeepStep::failed;
        }
        error = errorText(code);
        return KeepStep::none;
    }
    if (!renameOver(script, error)) {
        calls().DeleteFileA(systemPath(into.path).c_str());
        return KeepStep::failed;
    }
    return KeepStep::linked;
}

// No handle of this run may hold the copy then: its own shares no deletion.
bool DiskCopy::putKeptBack(const std::string& script, const Kept& into, KeepStep,
                           std::string& why) {
    file_.held.reset();
    if (!calls().MoveFileExA(systemPath(into.path).c_str(), systemPath(script).c_str(),
                             MOVEFILE_REPLACE_EXISTING)) {
        why = win32::lastErrorText();
        return false;
    }
    return true;
}

std::unique_ptr<ScriptCopy> DiskFileSystem::createCopy(const std::string& path,
                                                       std::uint64_t expectedSize,
                                                       std::string& error) {
    const std::string systemName = systemPath(path);
    OpenedCopy file;
    file.place = placeOf(path);
    // Delete access shared with no one: no other program can rename or
    // remove the copy, nor put a file at its name. Read access for the lock
    // and the read back. OPEN_ALWAYS: what stands at the path is emptied only
    // once known to be a plain file of its own (and CREATE_ALWAYS fails on a
    // hidden leftover). The reparse flag opens a link as itself, so that it
    // is refused rather than what it leads to emptied; a folder never opens.
    file.held.reset(calls().CreateFileA(
        systemName.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    HANDLE own = file.held.get();
    if (!file.held.valid()) {
        error = whyNotOpened(path, systemName, calls().GetLastError());
        return nullptr;
    }
    const bool leftover = calls().GetLastError() == ERROR_ALREADY_EXISTS;
    // A copy this run made, and cannot go on with, is its own to remove: one
    // left behind would wait for the next run unnamed.
    auto giveUp = [&](const std::string& reason) -> std::unique_ptr<ScriptCopy> {
        error = reason;
        std::string why;
        if (!leftover && !removeThrough(own, why)) {
            error = texts::copyNotRemovedAfter(error, path, why);
        }
        return nullptr;
    };
    std::string refused;
    if (refuseFile(own, path, file.created, refused)) {
        return giveUp(refused);
    }
    // Whatever is written into another user's file is theirs to read.
    if (leftover && win32::ownedByAnotherUser(own)) {
        return giveUp(texts::copyOfAnotherUser(path));
    }
    OVERLAPPED at{};
    at.OffsetHigh = lockOffsetHigh;
    if (!calls().LockFileEx(own, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                            &at)) {
        // A copy just made is no other run's, whatever kept its lock from
        // being taken; a leftover is another run's, for it to remove.
        if (!leftover) {
            return giveUp(pathError(path, win32::lastErrorText()));
        }
        error = texts::heldByAnotherRun;
        return nullptr;
    }
    // Read access too, which a mapping for writing takes; sharing no
    // writing keeps a second writer out while the copy is open.
    file.written.reset(calls().CreateFileA(systemName.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    HANDLE written = file.written.get();
    if (!file.written.valid()) {
        const DWORD code = calls().GetLastError();
        // A program holding the copy open for writing got in between; one
        // that does not go through Windows may even have removed the copy or
        // put another file in its place.
        if (code == ERROR_SHARING_VIOLATION) {
            return giveUp(std::string(texts::heldByAnotherRun));
        }
        if (code == ERROR_FILE_NOT_FOUND) {
            return giveUp(takenAwayText(path, AtName::nothing));
        }
        return giveUp(pathError(path, errorText(code)));
    }
    disk::FileStatus opened;
    std::string why;
    if (!disk::statusOf(written, opened, why)) {
        return giveUp(pathError(path, why));
    }
    if (opened.identity != file.created.identity) {
        return giveUp(takenAwayText(path, AtName::otherFile));
    }
    // A freshly opened handle stands at offset 0.
    if (!calls().SetEndOfFile(written)) {
        return giveUp(pathError(path, win32::lastErrorText()));
    }
    const bool mapViews =
        viewsHoldOn(file.created.identity.volume, reinterpret_cast<std::intptr_t>(written));
    return std::make_unique<DiskCopy>(*this, path, std::move(file), expectedSize, mapViews);
}

} // namespace tessam::platform
