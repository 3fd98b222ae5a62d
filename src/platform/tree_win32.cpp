// The folder walk and what a dry run looks at, on Windows: every folder
// held against renaming, every name reached by its path.

#include "platform/disk_file.h"
#include "platform/paths.h"

#include <string_view>

namespace tessam::platform {

const char pathSeparator = '\\';
const char* const pathSeparators = "\\/";
const bool writesCrLfLineEnds = true;
const bool namesIgnoreCase = true;

using win32::calls;
using win32::errorText;
using win32::OwnedHandle;
using win32::OwnedListing;
using win32::systemPath;
using win32::wideText;

namespace {

constexpr DWORD fullSharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Where the file or folder open as `handle` is, every link on the way
// followed.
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
// folder on the path can be renamed, removed or replaced. The system holds
// a handle's sharing against others only where it was opened for reading,
// writing or deletion, so it asks for what the listing needs; a folder the
// user may not list still opens with its attributes alone, and its listing
// then fails as it would have.
HANDLE openFolderHandle(const std::string& path, DWORD flags) {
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

} // namespace

namespace disk {

File fileOf(const OpenFolder& folder) { return folder.folder.get(); }

std::shared_ptr<const OpenFolder> openHeld(const PlaceInFolder& place, const std::string& path,
                                           bool& throughLink, std::string& error) {
    // What stands at the name itself first: a link there is held too.
    OwnedHandle own{openFolderHandle(path, FILE_FLAG_OPEN_REPARSE_POINT)};
    BY_HANDLE_FILE_INFORMATION information{};
    if (!own.valid() || !calls().GetFileInformationByHandle(own.get(), &information)) {
        error = win32::lastErrorText();
        return nullptr;
    }
    auto held = std::make_shared<OpenFolder>();
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        held->link = std::move(own);
        held->folder.reset(openFolderHandle(path, 0));
        if (!held->folder.valid() ||
            !calls().GetFileInformationByHandle(held->folder.get(), &information)) {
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
    throughLink = place.folder != nullptr;
    return held;
}

bool realPathOf(const OpenFolder& folder, const std::string&, std::string& real,
                std::string& error) {
    return finalPathOf(folder.folder.get(), real, error);
}

bool listEntries(const OpenFolder*, const std::string& path, std::vector<DirectoryEntry>& entries,
                 std::string& error) {
    std::string pattern = systemPath(path);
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
    // FindNextFileA ends the same way on a failure part way.
    if (DWORD code = calls().GetLastError(); code != ERROR_NO_MORE_FILES) {
        error = errorText(code);
        return false;
    }
    return true;
}

// Windows keeps no limit on open handles that a walk could reach.
bool roomFor(std::size_t, std::size_t, std::optional<std::size_t>&, std::string&) { return true; }

// No file system of Windows that a mod lies on freezes a file.
bool isFrozen(const PlaceInFolder&, bool) { return false; }

} // namespace disk

std::uint32_t DiskFileSystem::attributes(const std::string& path) {
    return static_cast<std::uint32_t>(calls().GetFileAttributesA(systemPath(path).c_str()));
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
