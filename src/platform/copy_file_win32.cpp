#include "platform/disk_file_system.h"
#include "platform/file_owner_win32.h"
#include "platform/journal_win32.h"
#include "platform/win32_support.h"
#include "platform/written_copy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tessam::platform {

using win32::errorText;
using win32::lastErrorText;
using win32::OwnedHandle;
using win32::systemPath;

namespace {

// Runs agree through a lock on one byte far beyond any script's end, which
// no read or write of the copy ever reaches.
constexpr DWORD lockOffsetHigh = 0x7FFFFFFF;

// A named pipe or a device such as NUL or CON opens like a file (and on
// many Windows versions a script called nul.py names the NUL device); only a
// file on a disk, and not a folder, is something to write a copy into. A
// second name for the file is refused too: emptying the copy would empty
// whatever else that name stands for.
bool isFileOfItsOwn(HANDLE handle, BY_HANDLE_FILE_INFORMATION& information) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return false;
    }
    if (!::GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    return (information.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           information.nNumberOfLinks <= 1;
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION& one, const BY_HANDLE_FILE_INFORMATION& other) {
    return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

AtName whatStandsAt(const std::string& path, const BY_HANDLE_FILE_INFORMATION& copy) {
    OwnedHandle found{::CreateFileA(
        systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!found.valid()) {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? AtName::nothing
                                                                            : AtName::unknown;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(found.get(), &information)) {
        return AtName::unknown;
    }
    return sameFile(information, copy) ? AtName::copy : AtName::otherFile;
}

class DiskCopy final : public WrittenCopy {
public:
    DiskCopy(OwnedHandle lock, OwnedHandle copy, const std::string& path,
             std::uint64_t expectedSize, bool mapWindows, const BY_HANDLE_FILE_INFORMATION& created)
        : WrittenCopy(reinterpret_cast<std::intptr_t>(copy.get()), path, expectedSize, mapWindows),
          lock_(std::move(lock)), copy_(std::move(copy)), created_(created) {}

    bool applyMetadata(const FileMetadata&, std::string&) override {
        // Scripts normally carry only the permissions they inherit from their
        // folder, and the copy made beside them inherits the same ones; the
        // read-only attribute is dealt with by the caller.
        return true;
    }

    // A copy that another program removed, or put a file of its own in the
    // place of, is gone already: what stands there now is not this run's.
    bool remove(std::string& error) override {
        if (gone_) {
            return true;
        }
        const AtName found = whatStandsAt(path(), created_);
        if (found == AtName::nothing || found == AtName::otherFile) {
            return true;
        }
        if (!::DeleteFileA(systemPath(path()).c_str())) {
            error = lastErrorText();
            return false;
        }
        return true;
    }

    bool replace(const std::string& script, std::string& error) override {
        if (!moveOver(script, error)) {
            return false;
        }
        gone_ = true;
        return publishedWhole(script, error);
    }

private:
    // Whether the script's name, once the copy took it, leads to this copy
    // holding what was written.
    bool publishedWhole(const std::string& script, std::string& error) {
        // A name that cannot be looked at tells nothing either way: the
        // rename went through.
        const AtName found = whatStandsAt(script, created_);
        if (found == AtName::otherFile || found == AtName::nothing) {
            error = "another program replaced it after it was updated";
            return false;
        }
        return stillHoldsWhatWasWritten(error);
    }

    // The copy renamed over the script.
    bool moveOver(const std::string& script, std::string& error) {
        // Virus scanners, indexers and cloud-sync clients open a file the
        // moment it is closed and keep it for a few milliseconds; a rename in
        // that time fails with a sharing violation or access denied. Waiting
        // up to about a second outlasts them.
        constexpr int attempts = 10;
        constexpr DWORD pauseMilliseconds = 100;
        // What takes the script's place must be what was written and read
        // back, never a file another program put at the copy's name.
        const AtName found = whatStandsAt(path(), created_);
        if (found == AtName::nothing || found == AtName::otherFile) {
            error = takenAwayText(path(), found);
            return false;
        }
        const std::string from = systemPath(path());
        const std::string to = systemPath(script);
        for (int attempt = 1;; ++attempt) {
            if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
                return true;
            }
            DWORD code = ::GetLastError();
            bool passing = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED;
            if (!passing || attempt == attempts) {
                error = errorText(code);
                return false;
            }
            ::Sleep(pauseMilliseconds);
        }
    }

public:
    // A second name for the old file in the journal, then the copy renamed
    // over the script: at every moment the script's name leads to one file
    // or the other.
    Keeping replaceKeeping(const std::string& script, JournalFolder& journal,
                           const std::string& kept, const FileMetadata& opened,
                           const ContentSum& read, std::string& error) override {
        auto* held = dynamic_cast<Win32Journal*>(&journal);
        if (held == nullptr) {
            error = journal.path() + " is not on this file system";
            return replace(script, error) ? Keeping::notKept : Keeping::failed;
        }
        const std::string keptPath = held->pathOf(kept);
        if (!::CreateHardLinkA(systemPath(keptPath).c_str(), systemPath(script).c_str(), nullptr)) {
            const DWORD code = ::GetLastError();
            if (code == ERROR_FILE_NOT_FOUND) {
                error = changedMeanwhile;
                return Keeping::failed;
            }
            error = errorText(code);
            return replace(script, error) ? Keeping::notKept : Keeping::failed;
        }
        if (!moveOver(script, error)) {
            ::DeleteFileA(systemPath(keptPath).c_str());
            return Keeping::failed;
        }
        if (const AtName found = whatStandsAt(script, created_);
            found == AtName::otherFile || found == AtName::nothing) {
            error = "another program replaced it after it was updated; its old file is kept as " +
                    keptPath;
            gone_ = true;
            return Keeping::failedOldKept;
        }
        const bool copyHolds = stillHoldsWhatWasWritten(error);
        if (copyHolds && isAsRead(keptPath, opened, read)) {
            return Keeping::kept;
        }
        if (copyHolds) {
            error = changedMeanwhile;
        }
        // The old file, with any edit made to it meanwhile, goes back over
        // the copy, which no handle of this run may hold open then (Wine
        // refuses to replace a file that is open).
        lock_.reset();
        if (!::MoveFileExA(systemPath(keptPath).c_str(), systemPath(script).c_str(),
                           MOVEFILE_REPLACE_EXISTING)) {
            error += "; its old file is kept as " + keptPath + ": " + lastErrorText();
            gone_ = true;
            return Keeping::failedOldKept;
        }
        gone_ = true;
        return Keeping::failed;
    }

private:
    // Windows keeps a file's attributes through a cut.
    bool keepModeAfterCut(std::string&) override { return true; }

    bool closeFile(std::string& error) override { return copy_.close(error); }

    // Read back through the lock's handle, which is held until the copy has
    // taken the script's place.
    std::optional<std::intptr_t> readableAfterClose() const override {
        return reinterpret_cast<std::intptr_t>(lock_.get());
    }

    std::intptr_t ownHandle() const override {
        return reinterpret_cast<std::intptr_t>(copy_.get());
    }

    // The copy is closed before it takes the script's place; this second
    // handle holds the lock until then, and closing it lets go of the lock:
    // so it is declared first, to go last.
    OwnedHandle lock_;
    OwnedHandle copy_;
    BY_HANDLE_FILE_INFORMATION created_;
    // Taken back out after it took the script's place, or left where
    // another program put a file of its own: nothing of it is left to
    // remove.
    bool gone_ = false;
};

} // namespace

std::unique_ptr<ScriptCopy> DiskFileSystem::createCopy(const std::string& path,
                                                       std::uint64_t expectedSize,
                                                       std::string& error) {
    const std::string refused = refusedCopyText(path);
    const std::string systemName = systemPath(path);
    DWORD attributes = ::GetFileAttributesA(systemName.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        error = refused;
        return nullptr;
    }
    // OPEN_ALWAYS rather than CREATE_ALWAYS: whatever stands at the path is
    // emptied only once it is known to be a plain file of its own (and
    // CREATE_ALWAYS also fails on a hidden leftover). The reparse flag opens
    // a link that appeared since the check above as the link itself, so the
    // check below refuses it instead of emptying what it leads to. Read
    // access too, which a mapping for writing takes.
    OwnedHandle opened{
        ::CreateFileA(systemName.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (!opened.valid()) {
        DWORD code = ::GetLastError();
        // The share mode keeps a second writer out while the copy is open.
        error = code == ERROR_SHARING_VIOLATION ? std::string(heldByAnotherRun)
                                                : path + ": " + errorText(code);
        return nullptr;
    }
    const bool leftover = ::GetLastError() == ERROR_ALREADY_EXISTS;
    BY_HANDLE_FILE_INFORMATION information{};
    if (!isFileOfItsOwn(opened.get(), information)) {
        error = refused;
        return nullptr;
    }
    // Whatever is written into another user's file is theirs to read.
    if (leftover && win32::ownedByAnotherUser(opened.get())) {
        error = copyOfAnotherUserText(path);
        return nullptr;
    }
    // The lock's handle shares everything, so that the copy can still be
    // written, and renamed.
    OwnedHandle lock{::CreateFileA(systemName.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    OVERLAPPED at{};
    at.OffsetHigh = lockOffsetHigh;
    if (!lock.valid()) {
        error = path + ": " + lastErrorText();
        return nullptr;
    }
    if (!::LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at)) {
        error = heldByAnotherRun;
        return nullptr;
    }
    // A freshly opened handle stands at offset 0, so this cuts off all of a
    // leftover copy.
    if (!::SetEndOfFile(opened.get())) {
        error = path + ": " + lastErrorText();
        return nullptr;
    }
    const bool mapWindows = windowsHoldOn(information.dwVolumeSerialNumber,
                                          reinterpret_cast<std::intptr_t>(opened.get()));
    return std::make_unique<DiskCopy>(std::move(lock), std::move(opened), path, expectedSize,
                                      mapWindows, information);
}

} // namespace tessam::platform
