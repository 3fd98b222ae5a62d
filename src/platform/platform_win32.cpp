#include "platform/platform.h"

#include "platform/complete_characters.h"
#include "platform/copy_writer.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

// cmd.exe and PowerShell hand wildcards to a program as typed, and users
// write `tessam ships\*.py -speed 2` expecting every matching script to be
// scaled. MinGW's start-up code reads this flag and has the C runtime expand
// argv before main; as for every program built that way, a pattern inside
// quotes is passed on unexpanded.
extern "C" {
int _dowildcard = -1;
}

namespace tessam::platform {

const char pathSeparator = '\\';
const char* const pathSeparators = "\\/";
const bool writesCrLfLineEnds = true;

namespace {

std::string errorText(DWORD code) {
    char* text = nullptr;
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                        FORMAT_MESSAGE_IGNORE_INSERTS,
                                    nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                    reinterpret_cast<char*>(&text), 0, nullptr);
    if (length == 0 || text == nullptr) {
        return "error " + std::to_string(code);
    }
    std::string message(text, length);
    ::LocalFree(text);
    // System messages end in CR LF (some in a blank as well), which would
    // break the report line they are put into.
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == ' ' || message.back() == '\t')) {
        message.pop_back();
    }
    return message;
}

std::string lastErrorText() { return errorText(::GetLastError()); }

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file.value); }

FileHandle fileHandle(HANDLE handle) { return {reinterpret_cast<std::intptr_t>(handle)}; }

// A handle closed when it goes out of scope, unless it was handed on.
struct OwnedHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ~OwnedHandle() {
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
    }
    FileHandle release() {
        FileHandle handed = fileHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        return handed;
    }
};

struct ListingCloser {
    void operator()(HANDLE listing) const { ::FindClose(listing); }
};

// Largest single ReadFile or WriteFile: their byte counts are 32-bit.
constexpr std::size_t largestTransfer = 1u << 30;

// Hands all `size` units to `writeSome` (a file's or the console's write),
// as many calls as it takes. One that takes nothing without an error never
// comes from a disk or a console; better a report than a loop that never
// ends.
template <typename Unit, typename WriteSome>
bool writeWhole(const Unit* data, std::size_t size, WriteSome writeSome, std::string& error) {
    while (size > 0) {
        DWORD wanted = static_cast<DWORD>(size < largestTransfer ? size : largestTransfer);
        DWORD written = 0;
        if (!writeSome(data, wanted, written)) {
            error = lastErrorText();
            return false;
        }
        if (written == 0) {
            error = errorText(ERROR_WRITE_FAULT);
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A named pipe or a device such as NUL or CON opens like a file (and on
// many Windows versions a script called nul.py names the NUL device); only a
// file on a disk, and not a folder, is something to write a copy into. A
// second name for the file is refused too: emptying the copy would empty
// whatever else that name stands for.
bool isFileOfItsOwn(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) {
        return false;
    }
    return (information.dwFileAttributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           information.nNumberOfLinks <= 1;
}

} // namespace

// The steps behind the file operations, bound in file_operations.cpp.
namespace steps {

std::uint32_t attributesOfPath(void*, const std::string& path) {
    return static_cast<std::uint32_t>(::GetFileAttributesA(path.c_str()));
}

bool listFolder(void*, const std::string& folder, std::vector<DirectoryEntry>& entries,
                std::string& error) {
    entries.clear();
    std::string pattern = folder;
    // "C:\" and "ships\" already end in a separator; doubling it would give
    // a pattern that only some Windows versions accept.
    if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) {
        pattern += '\\';
    }
    pattern += '*';
    WIN32_FIND_DATAA found{};
    HANDLE first = ::FindFirstFileA(pattern.c_str(), &found);
    if (first == INVALID_HANDLE_VALUE) {
        // The root of a drive lists no "." or "..", so an empty one has no
        // first entry at all; that is an empty listing, not a failure.
        DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND) {
            return true;
        }
        error = errorText(code);
        return false;
    }
    std::unique_ptr<void, ListingCloser> listing(first);
    do {
        entries.push_back({found.cFileName, static_cast<std::uint32_t>(found.dwFileAttributes)});
    } while (::FindNextFileA(listing.get(), &found));
    // FindNextFileA also ends with a failure when something goes wrong part
    // way. A listing cut short is no listing: half a folder updated would be
    // scaled twice by the run that retries it.
    if (DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES) {
        error = errorText(code);
        entries.clear();
        return false;
    }
    return true;
}

bool identityOfPath(void*, const std::string& path, FileIdentity& identity) {
    // Backup semantics, because without it CreateFile refuses every folder;
    // no access rights, so that a folder the user may not read still tells
    // who it is. Links are followed: the folder a link leads to is the one
    // that matters for telling where a search has been.
    OwnedHandle opened{::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    BY_HANDLE_FILE_INFORMATION information{};
    if (opened.handle == INVALID_HANDLE_VALUE ||
        !::GetFileInformationByHandle(opened.handle, &information)) {
        return false;
    }
    identity.volume = information.dwVolumeSerialNumber;
    identity.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                     information.nFileIndexLow;
    return true;
}

} // namespace steps

// The attributes of a link are its own: it is not followed.
namespace {

// Standard output was missing when the run began: every report counts as
// not written.
bool outputWasMissing = false;

// Where this run's own reports go, when that is a file on a disk.
FileIdentity outputIdentity{~0ull, ~0ull};
FileIdentity errorIdentity{~0ull, ~0ull};

FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                information.nFileIndexLow};
}

bool sameFile(const FileIdentity& one, const FileIdentity& other) {
    return one.volume == other.volume && one.index == other.index;
}

FileIdentity identityOfStandardHandle(DWORD which) {
    HANDLE handle = ::GetStdHandle(which);
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        ::GetFileType(handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle, &information)) {
        return {~0ull, ~0ull};
    }
    return identityOf(information);
}

std::int64_t timeOf(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

std::uint64_t sizeOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

// Runs agree through a lock on one byte far beyond any script's end, which
// no read or write of the copy ever reaches.
constexpr DWORD lockOffsetHigh = 0x7FFFFFFF;

} // namespace

bool entryExists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Links to files need rights that few users of the tool have on Windows;
// every script is taken as a file of its own there.
bool readSymbolicLink(const std::string&, std::string&) { return false; }

namespace steps {

std::string refusedCopyText(const std::string& path) {
    return path + " is a link or not a regular file";
}

bool openScript(void*, const std::string& path, FileHandle& file, FileMetadata& metadata,
                std::string& error) {
    // Full sharing: an editor that holds the script open must not stop the
    // run, and the copy will take the script's place by a rename later.
    OwnedHandle opened{::CreateFileA(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)};
    if (opened.handle == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        // A folder cannot be opened this way at all; it fails as "access
        // denied", which would mislead the user.
        DWORD attributes = ::GetFileAttributesA(path.c_str());
        bool folder = attributes != INVALID_FILE_ATTRIBUTES &&
                      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        error = folder ? "not a regular file" : errorText(code);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(opened.handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(opened.handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "not a regular file";
        return false;
    }
    metadata.readOnly = (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    metadata.mode = 0;
    metadata.owner = 0;
    metadata.group = 0;
    metadata.identity = identityOf(information);
    metadata.receivesReports = sameFile(metadata.identity, outputIdentity) ||
                               sameFile(metadata.identity, errorIdentity);
    metadata.size = sizeOf(information);
    metadata.modified = timeOf(information.ftLastWriteTime);
    file = opened.release();
    return true;
}

void closeScript(void*, FileHandle file) { ::CloseHandle(handleOf(file)); }

bool createCopy(void*, const std::string& path, std::uint64_t expectedSize, FileHandle& file,
                std::string& error) {
    const std::string refused = refusedCopyText(path);
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        error = refused;
        return false;
    }
    // OPEN_ALWAYS rather than CREATE_ALWAYS: whatever stands at the path is
    // emptied only once it is known to be a plain file of its own (and
    // CREATE_ALWAYS also fails on a hidden leftover). The reparse flag opens
    // a link that appeared since the check above as the link itself, so the
    // check below refuses it instead of emptying what it leads to. Read
    // access too, which a mapping for writing takes.
    OwnedHandle opened{
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (opened.handle == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        // The share mode keeps a second writer out while the copy is open.
        error = code == ERROR_SHARING_VIOLATION ? std::string(heldByAnotherRun)
                                                : path + ": " + errorText(code);
        return false;
    }
    if (!isFileOfItsOwn(opened.handle)) {
        error = refused;
        return false;
    }
    // The copy is closed before it takes the script's place; a second handle
    // holds the lock until then. It shares everything, so that the copy can
    // still be written, and renamed.
    OwnedHandle lock{::CreateFileA(path.c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    OVERLAPPED at{};
    at.OffsetHigh = lockOffsetHigh;
    if (lock.handle == INVALID_HANDLE_VALUE) {
        error = path + ": " + lastErrorText();
        return false;
    }
    if (!::LockFileEx(lock.handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &at)) {
        error = heldByAnotherRun;
        return false;
    }
    // A freshly opened handle stands at offset 0, so this cuts off all of a
    // leftover copy.
    if (!::SetEndOfFile(opened.handle)) {
        error = path + ": " + lastErrorText();
        return false;
    }
    OwnedCopyWriter writer =
        makeCopyWriter(reinterpret_cast<std::intptr_t>(opened.handle), path, expectedSize);
    file = opened.release();
    file.lock = lock.release().value;
    file.writer = writer.release();
    return true;
}

bool readScript(void*, FileHandle file, char* buffer, std::size_t capacity, std::size_t& count,
                std::string& error) {
    DWORD wanted = static_cast<DWORD>(capacity < largestTransfer ? capacity : largestTransfer);
    DWORD got = 0;
    // The handle is binary: a 0x1A byte is data like any other, not the end
    // of the file as in the C runtime's text mode.
    if (!::ReadFile(handleOf(file), buffer, wanted, &got, nullptr)) {
        error = lastErrorText();
        return false;
    }
    count = got;
    return true;
}

bool applyMetadata(void*, FileHandle, const FileMetadata&, std::string&) {
    // Scripts normally carry only the permissions they inherit from their
    // folder, and the copy made beside them inherits the same ones; the
    // read-only attribute is dealt with by the caller.
    return true;
}

bool closeCopy(void*, FileHandle file, std::string& error) {
    // The handle, and the writer before it, go whatever happens here. The
    // copy is cut to its length only once its view is closed, which the
    // writer sees to.
    OwnedHandle copy{handleOf(file)};
    if (!finishCopy(file.writer, error)) {
        return false;
    }
    if (!::CloseHandle(std::exchange(copy.handle, INVALID_HANDLE_VALUE))) {
        error = lastErrorText();
        return false;
    }
    return true;
}

bool replaceScript(void*, const std::string& from, const std::string& to, std::string& error) {
    // Virus scanners, indexers and cloud-sync clients open a file the moment
    // it is closed and keep it for a few milliseconds; a rename in that time
    // fails with a sharing violation or access denied. Waiting up to about
    // a second outlasts them.
    constexpr int attempts = 10;
    constexpr DWORD pauseMilliseconds = 100;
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

bool removeCopy(void*, const std::string& path, std::string& error) {
    if (!::DeleteFileA(path.c_str())) {
        error = lastErrorText();
        return false;
    }
    return true;
}

// Closing the handle lets go of its lock.
void releaseCopy(void*, FileHandle file) {
    if (file.lock != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(file.lock));
    }
}

bool checkUnchanged(void*, const std::string& path, const FileMetadata& opened,
                    std::string& error) {
    OwnedHandle now{::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr)};
    BY_HANDLE_FILE_INFORMATION information{};
    if (now.handle == INVALID_HANDLE_VALUE ||
        !::GetFileInformationByHandle(now.handle, &information) ||
        !sameFile(identityOf(information), opened.identity) || sizeOf(information) != opened.size ||
        timeOf(information.ftLastWriteTime) != opened.modified) {
        error = changedMeanwhile;
        return false;
    }
    return true;
}

// The dry copy steps: they only look.

bool dryCreateCopy(void* context, const std::string& path, std::uint64_t, FileHandle& file,
                   std::string& error) {
    *static_cast<DryCopy*>(context) = DryCopy{};
    file = FileHandle{};
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // A new copy: whether the folder takes one shows only when it is made.
        return true;
    }
    if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        error = refusedCopyText(path);
        return false;
    }
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        error = path + ": " + errorText(ERROR_ACCESS_DENIED);
        return false;
    }
    // Asking for the attributes only opens the file without changing it.
    OwnedHandle opened{::CreateFileA(
        path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
    if (opened.handle != INVALID_HANDLE_VALUE && !isFileOfItsOwn(opened.handle)) {
        error = refusedCopyText(path);
        return false;
    }
    return true;
}

// The copy gets no metadata of its own on Windows (see applyMetadata).
bool dryApplyMetadata(void*, FileHandle, const FileMetadata&, std::string&) { return true; }

// Whether the folder's access rules let the replacement, or the removal,
// happen shows only when it is tried.
bool dryReplaceScript(void*, const std::string&, const std::string&, std::string&) { return true; }

bool dryRemoveCopy(void*, const std::string&, std::string&) { return true; }

} // namespace steps

// The copy's windows (copy_writer.h).
namespace {

struct MappingCloser {
    void operator()(void* mapping) const { ::CloseHandle(mapping); }
};

LONG CALLBACK meetFaultInWindow(EXCEPTION_POINTERS* exception) {
    // A page that the disk cannot deliver is an in-page error; one that the
    // file no longer holds (cut short under Wine) an access violation.
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    const bool pageMissing = record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
                             record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
    if (!pageMissing || record.NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto at = static_cast<std::uintptr_t>(record.ExceptionInformation[1]);
    const auto begin = reinterpret_cast<std::uintptr_t>(faultWindow.begin);
    const auto end = reinterpret_cast<std::uintptr_t>(faultWindow.end);
    if (begin == 0 || at < begin || at >= end) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // A view goes only as a whole; the process's own memory takes its place.
    void* window = reinterpret_cast<void*>(begin);
    if (!::UnmapViewOfFile(window) ||
        ::VirtualAlloc(window, end - begin, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) != window) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    faultWindow.cut = 1;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Set up with the first window; without it no window is mapped.
bool faultsInWindowsAreMet() {
    static const bool installed = ::AddVectoredExceptionHandler(1, meetFaultInWindow) != nullptr;
    return installed;
}

bool isNoRoom(DWORD code) {
    return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL ||
           code == ERROR_FILE_TOO_LARGE;
}

} // namespace

namespace copy_steps {

std::size_t windowGranularity() {
    static const std::size_t granularity = [] {
        SYSTEM_INFO information{};
        ::GetSystemInfo(&information);
        return static_cast<std::size_t>(information.dwAllocationGranularity);
    }();
    return granularity;
}

// The mapping's size is the reservation: the file grows to it, and takes
// its space from the disk, as the mapping is made.
Window mapWindow(CopyWriter& writer, std::uint64_t start, std::uint64_t to, char*& window,
                 std::string& error) {
    writer.cutAtEnd = true;
    std::unique_ptr<void, MappingCloser> mapping{
        ::CreateFileMappingA(reinterpret_cast<HANDLE>(writer.file), nullptr, PAGE_READWRITE,
                             static_cast<DWORD>(to >> 32), static_cast<DWORD>(to), nullptr)};
    if (mapping == nullptr) {
        // Whatever else keeps the file from being mapped, its lines can
        // still be written; a disk that fails says so there.
        DWORD code = ::GetLastError();
        if (!isNoRoom(code)) {
            return Window::unsupported;
        }
        error = errorText(code);
        return Window::noRoom;
    }
    writer.reservedEnd = to;
    if (!faultsInWindowsAreMet()) {
        return Window::unsupported;
    }
    // The view keeps the mapping; its handle goes here.
    void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, static_cast<DWORD>(start >> 32),
                                 static_cast<DWORD>(start), static_cast<SIZE_T>(to - start));
    if (view == nullptr) {
        return Window::unsupported;
    }
    window = static_cast<char*>(view);
    return Window::mapped;
}

bool unmapWindow(char* window, std::size_t, bool replaced, std::string& error) {
    bool released = replaced ? ::VirtualFree(window, 0, MEM_RELEASE) : ::UnmapViewOfFile(window);
    if (!released) {
        error = lastErrorText();
        return false;
    }
    return true;
}

bool writeAll(std::intptr_t file, const char* data, std::size_t size, std::string& error) {
    return writeWhole(
        data, size,
        [file](const char* piece, DWORD wanted, DWORD& written) {
            return ::WriteFile(reinterpret_cast<HANDLE>(file), piece, wanted, &written, nullptr);
        },
        error);
}

bool moveTo(std::intptr_t file, std::uint64_t offset, std::string& error) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!::SetFilePointerEx(reinterpret_cast<HANDLE>(file), at, nullptr, FILE_BEGIN)) {
        error = lastErrorText();
        return false;
    }
    return true;
}

bool cutTo(std::intptr_t file, std::uint64_t length, std::string& error) {
    if (!moveTo(file, length, error)) {
        return false;
    }
    if (!::SetEndOfFile(reinterpret_cast<HANDLE>(file))) {
        error = lastErrorText();
        return false;
    }
    return true;
}

} // namespace copy_steps

namespace {

// Standard output's console, or nullptr when standard output is redirected:
// a file, a pipe, or a device such as NUL, which the C runtime takes for a
// terminal as well.
HANDLE standardOutputConsole() {
    static const HANDLE console = [] {
        HANDLE handle = ::GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        bool isConsole = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                         ::GetConsoleMode(handle, &mode);
        return isConsole ? handle : nullptr;
    }();
    return console;
}

// The code page that narrow text is in: UTF-8 where the manifest's setting
// is honoured, the ANSI code page elsewhere.
struct NarrowCodePage {
    UINT id = CP_ACP;
    std::array<bool, 256> leadBytes{};
};

const NarrowCodePage& narrowCodePage() {
    static const NarrowCodePage codePage = [] {
        NarrowCodePage found;
        found.id = ::GetACP();
        CPINFO information{};
        if (found.id != CP_UTF8 && ::GetCPInfo(found.id, &information)) {
            // Pairs of first and last lead byte, ended by a pair of zeros.
            for (int pair = 0; pair + 1 < MAX_LEADBYTES && information.LeadByte[pair] != 0;
                 pair += 2) {
                for (int byte = information.LeadByte[pair]; byte <= information.LeadByte[pair + 1];
                     ++byte) {
                    found.leadBytes[byte] = true;
                }
            }
        }
        return found;
    }();
    return codePage;
}

std::size_t completeLength(std::string_view text) {
    const NarrowCodePage& codePage = narrowCodePage();
    return codePage.id == CP_UTF8 ? completeUtf8Length(text)
                                  : completeDoubleByteLength(text, codePage.leadBytes);
}

// Converted and written in pieces of this many bytes; each becomes at most
// as many UTF-16 units, and as many again for the CRs before line feeds.
constexpr std::size_t consolePieceBytes = 4096;

// One piece that holds whole characters only, written in one go, so that
// the console never gets half of a surrogate pair either.
bool writePieceToConsole(HANDLE console, std::string_view piece, std::string& error) {
    wchar_t converted[consolePieceBytes];
    int count = ::MultiByteToWideChar(narrowCodePage().id, 0, piece.data(),
                                      static_cast<int>(piece.size()), converted,
                                      static_cast<int>(consolePieceBytes));
    if (count <= 0) {
        error = lastErrorText();
        return false;
    }
    // Line ends as the C runtime's text mode writes them everywhere else.
    wchar_t text[2 * consolePieceBytes];
    DWORD length = 0;
    for (int at = 0; at < count; ++at) {
        if (converted[at] == L'\n') {
            text[length++] = L'\r';
        }
        text[length++] = converted[at];
    }
    return writeWhole(
        text, length,
        [console](const wchar_t* piece, DWORD wanted, DWORD& written) {
            return ::WriteConsoleW(console, piece, wanted, &written, nullptr);
        },
        error);
}

// The first bytes of a character that the last write ended part way into.
// Should no later write complete them, they go out when the process ends
// (the console shows a replacement mark for them) rather than being lost.
struct HeldBackBytes {
    std::string bytes;
    ~HeldBackBytes() {
        std::string error;
        if (!bytes.empty()) {
            writePieceToConsole(standardOutputConsole(), bytes, error);
        }
    }
};
HeldBackBytes heldBack;

bool writeToConsole(HANDLE console, const char* data, std::size_t size, std::string& error) {
    std::string text = std::move(heldBack.bytes);
    heldBack.bytes.clear();
    text.append(data, size);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::string_view piece = rest.substr(0, consolePieceBytes);
        std::size_t complete = completeLength(piece);
        if (complete == 0) {
            // All that is left is the start of one character: a longer
            // piece always has whole characters before its end.
            heldBack.bytes.assign(rest);
            return true;
        }
        if (!writePieceToConsole(console, piece.substr(0, complete), error)) {
            return false;
        }
        rest.remove_prefix(complete);
    }
    return true;
}

} // namespace

bool standardOutputIsTerminal() { return standardOutputConsole() != nullptr; }

void prepareStandardStreams() {
    HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    outputWasMissing = output == nullptr || output == INVALID_HANDLE_VALUE;
    outputIdentity = identityOfStandardHandle(STD_OUTPUT_HANDLE);
    errorIdentity = identityOfStandardHandle(STD_ERROR_HANDLE);
}

bool writeStandardOutput(const char* data, std::size_t size, std::string& error) {
    if (outputWasMissing) {
        error = errorText(ERROR_INVALID_HANDLE);
        return false;
    }
    if (HANDLE console = standardOutputConsole()) {
        return writeToConsole(console, data, size, error);
    }
    // Redirected, through the C runtime: its text mode writes the line ends
    // as CR LF. Flushed at once, as the caller hands on whole pieces.
    if (std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0) {
        return true;
    }
    error = std::strerror(errno);
    return false;
}

void writeStandardError(std::string_view text) {
    HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

namespace {

std::atomic<int> interruption{0};

// The system calls this on a thread of its own.
BOOL WINAPI noteConsoleEvent(DWORD event) {
    bool keyboard = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
    int expected = 0;
    interruption.compare_exchange_strong(expected, keyboard ? 130 : 143);
    if (!keyboard) {
        // A closing console, a log-off or a shutdown ends the process as soon
        // as this returns. Waiting lets the main thread put the script in
        // hand in order and end the process itself; the system still ends
        // it after its own time limit.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

void catchInterruptions() { ::SetConsoleCtrlHandler(noteConsoleEvent, TRUE); }

int interruptionStatus() { return interruption.load(std::memory_order_relaxed); }

} // namespace tessam::platform
