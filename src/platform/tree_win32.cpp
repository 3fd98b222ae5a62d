#include "platform/disk_file_system.h"
#include "platform/paths.h"
#include "platform/win32_support.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessam::platform {

// A held folder on Windows: a handle that lets no one rename, remove or
// replace it while the run is inside, and, where a link (or junction) stood
// at its name, one on the link too, which keeps it from being changed.
struct OpenFolder {
    win32::OwnedHandle link;
    win32::OwnedHandle folder;
};

const char pathSeparator = '\\';
const char* const pathSeparators = "\\/";
const bool writesCrLfLineEnds = true;
const bool namesIgnoreCase = true;

using win32::calls;
using win32::errorText;
using win32::identityOf;
using win32::OwnedHandle;
using win32::OwnedListing;
using win32::systemPath;
using win32::wideText;

namespace {

constexpr DWORD fullSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file on a disk is one of its own only as the open handle shows it: a
// named pipe or a device such as NUL opens like a file, a second name for a
// file shows only in its count of links, and a folder or a link that took
// the file's place since its attributes were read is no file either.
void lookAtOpened(HANDLE handle, EntryStatus& status) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (calls().GetFileType(handle) != FILE_TYPE_DISK ||
        !calls().GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes &
         (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        status.kind = EntryKind::other;
        return;
    }
    status.links = information.nNumberOfLinks;
}

// Where the file or folder open as `handle` is, every link on the way
// followed, as the user would write it.
bool finalPathOf(HANDLE handle, std::string& real, std::string& error) {
    std::string name(MAX_PATH, '\0');
    for (;;) {
        // Too small a buffer gives the size it takes, its terminating NUL
        // included; a name that fits gives its length without it.
        DWORD length = calls().GetFinalPathNameByHandleA(handle, name.data(),
                                                         static_cast<DWORD>(name.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) {
            error = win32::lastErrorText();
            return false;
        }
        const bool fitted = length < name.size();
        name.resize(length);
        if (fitted) {
            break;
        }
    }
    // The name comes as "\\?\C:\..." or "\\?\UNC\server\share\...";
    // without the prefix it is the path as the user would write it.
    constexpr std::string_view uncPrefix = "\\\\?\\UNC\\";
    constexpr std::string_view longPrefix = "\\\\?\\";
    if (name.starts_with(uncPrefix)) {
        name.replace(0, uncPrefix.size(), "\\\\");
    } else if (name.starts_with(longPrefix)) {
        name.erase(0, longPrefix.size());
    }
    real = std::move(name);
    return true;
}

// Shared for reading and writing, never for deletion: while it is open no
// folder on the path can be renamed, removed or have another put in its
// place. The system holds a handle's sharing against others only where it
// was opened for reading, writing or deletion, so it asks for what the
// listing needs. A folder the user may not list still opens with its
// attributes alone, and its listing then fails as it would have.
HANDLE openHeld(const std::string& path, DWORD flags) {
    const std::string name = systemPath(path);
    auto open = [&name, flags](DWORD access) {
        return calls().CreateFileA(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags,
                                   nullptr);
    };
    HANDLE held = open(FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES);
    if (held == INVALID_HANDLE_VALUE && calls().GetLastError() == ERROR_ACCESS_DENIED) {
        held = open(FILE_READ_ATTRIBUTES);
    }
    return held;
}

class Win32HeldFolder final : public HeldFolder {
public:
    Win32HeldFolder(DiskFileSystem& files, const std::string& path,
                    std::shared_ptr<const OpenFolder> folder, bool throughLink)
        : files_(files), folder_(std::move(folder)), throughLink_(throughLink) {
        files_.addHeld(path, folder_);
    }
    ~Win32HeldFolder() override { files_.removeHeld(folder_.get()); }
    Win32HeldFolder(const Win32HeldFolder&) = delete;
    Win32HeldFolder& operator=(const Win32HeldFolder&) = delete;

    bool mayLeadElsewhere() const override { return throughLink_; }

    bool identity(FileIdentity& identity) override {
        BY_HANDLE_FILE_INFORMATION information{};
        if (!calls().GetFileInformationByHandle(folder_->folder.get(), &information)) {
            return false;
        }
        identity = identityOf(information);
        return true;
    }

    bool realPath(std::string& real, std::string& error) override {
        return finalPathOf(folder_->folder.get(), real, error);
    }

private:
    DiskFileSystem& files_;
    std::shared_ptr<const OpenFolder> folder_;
    bool throughLink_;
};

} // namespace

std::unique_ptr<HeldFolder> DiskFileSystem::holdFolder(const std::string& path,
                                                       std::string& error) {
    // What stands at the name itself first: a link there is held as a link,
    // and what it leads to is held beside it.
    OwnedHandle own{openHeld(path, FILE_FLAG_OPEN_REPARSE_POINT)};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!own.valid() || !calls().GetFileInformationByHandle(own.get(), &information)) {
        error = win32::lastErrorText();
        return nullptr;
    }
    auto held = std::make_shared<OpenFolder>();
    const bool link = (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (link) {
        held->link = std::move(own);
        held->folder.reset(openHeld(path, 0));
        if (!held->folder.valid()) {
            error = win32::lastErrorText();
            return nullptr;
        }
        if (!calls().GetFileInformationByHandle(held->folder.get(), &information)) {
            error = win32::lastErrorText();
            return nullptr;
        }
    } else {
        held->folder = std::move(own);
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = errorText(ERROR_DIRECTORY);
        return nullptr;
    }
    // A target is taken as it was named, a link the user names the user's.
    // Below it every folder is located: not every file system (nor Wine)
    // marks the handle of a link or junction as one.
    const bool below = placeOf(path).folder != nullptr;
    return std::make_unique<Win32HeldFolder>(*this, path, std::move(held), below);
}

std::uint32_t DiskFileSystem::attributes(const std::string& path) {
    return static_cast<std::uint32_t>(calls().GetFileAttributesA(systemPath(path).c_str()));
}

bool DiskFileSystem::listFolder(const std::string& folder, std::vector<DirectoryEntry>& entries,
                                std::string& error) {
    entries.clear();
    std::string pattern = systemPath(folder);
    // "C:\" and "ships\" already end in a separator; doubling it would give
    // a pattern that only some Windows versions accept.
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) {
        pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAA found{};
    HANDLE first = calls().FindFirstFileA(pattern.c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) {
        // The root of a drive lists no "." or "..", so an empty one has no
        // first entry at all; that is an empty listing, not a failure.
        DWORD code = calls().GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        error = errorText(code);
        return false;
    }
    const OwnedListing listing(first);
    do {
        entries.push_back({found.cFileName, static_cast<std::uint32_t>(found.dwFileAttributes)});
    } while (calls().FindNextFileA(listing.get(), &found));
    // FindNextFileA also ends with a failure when something goes wrong part
    // way. A listing cut short is no listing: half a folder updated would be
    // scaled twice by the run that retries it.
    if (DWORD code = calls().GetLastError(); code != ERROR_NO_MORE_FILES) {
        error = errorText(code);
        entries.clear();
        return false;
    }
    return true;
}

bool DiskFileSystem::identity(const std::string& path, FileIdentity& identity) {
    // Backup semantics, because without it CreateFile refuses every folder;
    // no access rights, so that a folder the user may not read still tells
    // who it is. Links are followed: the folder a link leads to is the one
    // that matters for telling where a search has been.
    OwnedHandle opened{calls().CreateFileA(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                           fullSharing, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!opened.valid() || !calls().GetFileInformationByHandle(opened.get(), &information)) {
        return false;
    }
    identity = identityOf(information);
    return true;
}

bool DiskFileSystem::realPath(const std::string& path, std::string& real, std::string& error) {
    // Opened as for its identity, without the reparse flag: the handle is
    // that of the folder at the end of every junction and link on the way,
    // and its final name is where that folder is.
    OwnedHandle opened{calls().CreateFileA(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                           fullSharing, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!opened.valid()) {
        error = win32::lastErrorText();
        return false;
    }
    return finalPathOf(opened.get(), real, error);
}

bool placeLiesWithin(const std::string& place, const std::string& folder) {
    // NTFS takes names that differ only in case for the same name; an
    // ordinal comparison that ignores case comes closest to its own.
    const std::wstring within = wideText(place);
    const std::wstring outer = wideText(folder);
    if (outer.empty() || within.size() < outer.size() ||
        calls().CompareStringOrdinal(within.data(), static_cast<int>(outer.size()), outer.data(),
                                     static_cast<int>(outer.size()), TRUE) != CSTR_EQUAL) {
        return false;
    }
    // A drive's root alone ends in its separator.
    return within.size() == outer.size() || outer.back() == L'\\' || within[outer.size()] == L'\\';
}

// Links to files need rights that few users of the tool have on Windows;
// every script is taken as a file of its own there.
bool DiskFileSystem::readSymbolicLink(const std::string&, std::string&) { return false; }

bool DiskFileSystem::lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                            std::string&) {
    status = EntryStatus{};
    // The attributes of a link are its own: it is not followed.
    DWORD attributes = calls().GetFileAttributesA(systemPath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return true;
    }
    OwnedHandle opened;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (!followLinks) {
            status.kind = EntryKind::link;
            status.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
            return true;
        }
        // Opened without the reparse flag, the handle is the target's.
        opened = OwnedHandle{calls().CreateFileA(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                                 fullSharing, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
        BY_HANDLE_FILE_INFORMATION target{};
        if (!opened.valid() || !calls().GetFileInformationByHandle(opened.get(), &target)) {
            // A link that leads nowhere: followed, it reaches nothing.
            return true;
        }
        attributes = target.dwFileAttributes;
    }
    status.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        status.kind = EntryKind::folder;
        return true;
    }
    status.kind = EntryKind::regularFile;
    status.links = 1;
    if (!opened.valid()) {
        // Asking for the attributes only opens the file without changing it.
        opened = OwnedHandle{calls().CreateFileA(systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
                                                 fullSharing, nullptr, OPEN_EXISTING,
                                                 FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    }
    if (opened.valid()) {
        lookAtOpened(opened.get(), status);
    }
    return true;
}

bool DiskFileSystem::mayAccess(const std::string& path, unsigned access, std::string& error) {
    // Who may do what is kept in access lists, which show only when a step
    // is tried; what a look tells is the read-only attribute, which refuses
    // every write to a file. On a folder it refuses nothing: entries are
    // still made and removed in it.
    if ((access & accessWrite) == 0) {
        return true;
    }
    DWORD attributes = calls().GetFileAttributesA(systemPath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        error = errorText(ERROR_ACCESS_DENIED);
        return false;
    }
    return true;
}

// The copy takes no owner or permissions of its own on Windows, so who the
// run acts as changes no check.
Caller DiskFileSystem::caller() { return {}; }

} // namespace tessam::platform
