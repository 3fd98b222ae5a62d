#include "platform/copy_writer.h"
#include "platform/win32_support.h"

#include <algorithm>
#include <memory>
#include <string_view>

namespace tessam::platform {

using win32::calls;
using win32::errorText;
using win32::lastErrorText;
using win32::writeWhole;

namespace {

struct MappingCloser {
    void operator()(HANDLE mapping) const { calls().CloseHandle(mapping); }
};

LONG CALLBACK meetFaultInView(EXCEPTION_POINTERS* exception) {
    // A page that the disk cannot deliver is an in-page error; one that the
    // file no longer holds (truncated under Wine) an access violation.
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    const bool pageMissing = record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
                             record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
    if (!pageMissing || record.NumberParameters < 2) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto at = static_cast<std::uintptr_t>(record.ExceptionInformation[1]);
    const auto begin = reinterpret_cast<std::uintptr_t>(faultView.begin);
    const auto end = reinterpret_cast<std::uintptr_t>(faultView.end);
    if (begin == 0 || at < begin || at >= end) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // A view goes only as a whole; the process's own memory takes its place.
    void* view = reinterpret_cast<void*>(begin);
    if (!calls().UnmapViewOfFile(view) ||
        calls().VirtualAlloc(view, end - begin, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE) != view) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    faultView.truncated = 1;
    return EXCEPTION_CONTINUE_EXECUTION;
}

// Set up with the first view; without it no view is mapped.
bool faultsInViewsAreMet() {
    static const bool installed = calls().AddVectoredExceptionHandler(1, meetFaultInView) !=
                                  nullptr;
    return installed;
}

OVERLAPPED overlappedAt(std::uint64_t offset) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(offset);
    place.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return place;
}

} // namespace

namespace view_calls {

std::size_t viewGranularity() {
    static const std::size_t granularity = [] {
        SYSTEM_INFO information{};
        calls().GetSystemInfo(&information);
        return static_cast<std::size_t>(information.dwAllocationGranularity);
    }();
    return granularity;
}

// The mapping's size is the reservation: the file grows to it, and takes
// its space from the disk, as the mapping is made.
View mapView(HANDLE file, std::uint64_t start, std::uint64_t to, Reservation& reservation,
             char*& view, std::string& error) {
    reservation.truncateAtEnd = true;
    std::unique_ptr<void, MappingCloser> mapping{
        calls().CreateFileMappingA(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(to >> 32),
                                   static_cast<DWORD>(to), nullptr)};
    if (mapping == nullptr) {
        // Whatever else keeps the file from being mapped, its lines can
        // still be written; a disk that fails says so there.
        const DWORD code = calls().GetLastError();
        if (code != ERROR_DISK_FULL && code != ERROR_HANDLE_DISK_FULL &&
            code != ERROR_FILE_TOO_LARGE) {
            return View::unsupported;
        }
        error = errorText(code);
        return View::noRoom;
    }
    reservation.end = to;
    if (!faultsInViewsAreMet()) {
        return View::unsupported;
    }
    // The view keeps the mapping; its handle goes here.
    void* mapped = calls().MapViewOfFile(mapping.get(), FILE_MAP_WRITE,
                                         static_cast<DWORD>(start >> 32), static_cast<DWORD>(start),
                                         static_cast<SIZE_T>(to - start));
    if (mapped == nullptr) {
        return View::unsupported;
    }
    view = static_cast<char*>(mapped);
    return View::mapped;
}

bool unmapView(char* view, std::size_t, bool replaced, std::string& error) {
    bool released = replaced ? calls().VirtualFree(view, 0, MEM_RELEASE)
                             : calls().UnmapViewOfFile(view);
    if (!released) {
        error = lastErrorText();
        return false;
    }
    return true;
}

// NTFS on a volume of this machine allocates what a mapping's size asks for
// as the mapping is made; not a network share, nor FAT (which cannot hold a
// file with room past its end the same way).
bool reservationsHold(std::intptr_t copy) {
    HANDLE file = reinterpret_cast<HANDLE>(copy);
    wchar_t name[MAX_PATH + 1] = {};
    if (!calls().GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name,
                                               MAX_PATH + 1) ||
        std::wstring_view(name) != L"NTFS") {
        return false;
    }
    // "\\?\C:\..." for a local volume; "\\?\UNC\..." for a share.
    wchar_t path[4] = {};
    DWORD length = calls().GetFinalPathNameByHandleW(file, path, 4, VOLUME_NAME_DOS);
    std::wstring full(length + 1, L'\0');
    if (length == 0 ||
        calls().GetFinalPathNameByHandleW(file, full.data(), length + 1, VOLUME_NAME_DOS) == 0) {
        return false;
    }
    const std::wstring_view prefix = L"\\\\?\\";
    std::wstring_view rest(full.c_str());
    if (rest.starts_with(prefix)) {
        rest.remove_prefix(prefix.size());
    }
    if (rest.size() < 3 || rest[1] != L':') {
        return false;
    }
    const std::wstring root{rest[0], L':', L'\\'};
    return calls().GetDriveTypeW(root.c_str()) == DRIVE_FIXED;
}

bool writeAt(HANDLE file, std::uint64_t offset, const char* data, std::size_t size,
             std::string& error) {
    return writeWhole(
        data, size,
        [file, &offset](const char* piece, DWORD wanted, DWORD& written) {
            OVERLAPPED place = overlappedAt(offset);
            const bool done = calls().WriteFile(file, piece, wanted, &written, &place);
            offset += written;
            return done;
        },
        error);
}

bool readAt(HANDLE file, std::uint64_t offset, char* data, std::size_t size, std::size_t& count,
            std::string& error) {
    OVERLAPPED place = overlappedAt(offset);
    DWORD got = 0;
    // A read that starts at the end or past it is no failure; it reads
    // nothing.
    if (calls().ReadFile(file, data, static_cast<DWORD>(std::min(size, win32::largestTransfer)),
                         &got, &place) ||
        calls().GetLastError() == ERROR_HANDLE_EOF) {
        count = got;
        return true;
    }
    error = lastErrorText();
    return false;
}

bool truncateTo(HANDLE file, std::uint64_t length, std::string& error) {
    // Every write names its own offset, so the file's position is the
    // truncation's alone.
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!calls().SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !calls().SetEndOfFile(file)) {
        error = lastErrorText();
        return false;
    }
    return true;
}

} // namespace view_calls

std::string diskFullText() { return errorText(ERROR_DISK_FULL); }

} // namespace tessam::platform
