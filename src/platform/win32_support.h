#pragma once

// What the Win32 sources share: the system's words for an error, a handle
// and a folder's listing that close themselves, who a file is, and the loop
// that hands a write to the system in pieces it takes.

#include "platform/file_system.h"
#include "platform/owned_resource.h"
#include "platform/system_calls_win32.h"
#include "settings/texts.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tessam::platform::win32 {

inline std::string errorText(DWORD code) {
    char* text = nullptr;
    DWORD length = calls().FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0,
        nullptr);
    if (length == 0 || text == nullptr) {
        return texts::errorNumber(code);
    }
    std::string message(text, length);
    calls().LocalFree(text);
    // System messages end in CR LF (some in a blank as well), which would
    // break the report line they are put into.
    message.erase(message.find_last_not_of("\r\n \t") + 1);
    return message;
}

inline std::string lastErrorText() { return errorText(calls().GetLastError()); }

// The standard handle `which` where it is a console, or nullptr.
inline HANDLE consoleOf(DWORD which) {
    HANDLE handle = calls().GetStdHandle(which);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
                   calls().GetConsoleMode(handle, &mode)
               ? handle
               : nullptr;
}

// What the system has open as a HANDLE, closed by the call `Close` of the
// table: CloseHandle, or FindClose for a folder's listing.
template <auto Close> struct HandleTraits {
    using Value = HANDLE;
    static HANDLE none() { return INVALID_HANDLE_VALUE; }
    static bool close(HANDLE handle, std::string& error) {
        if (handle == INVALID_HANDLE_VALUE) {
            error = errorText(ERROR_INVALID_HANDLE);
            return false;
        }
        if (!(calls().*Close)(handle)) {
            error = lastErrorText();
            return false;
        }
        return true;
    }
};

// A handle closed when it goes out of scope, unless it was handed on.
using OwnedHandle = OwnedResource<HandleTraits<&SystemCalls::CloseHandle>>;
// A listing from FindFirstFileA, ended when it goes out of scope.
using OwnedListing = OwnedResource<HandleTraits<&SystemCalls::FindClose>>;

// `path` as the system must be given it to reach the entry it names: as it
// is, unless the Win32 path rules would change one of its names (one that
// ends in a dot or a blank, a device name such as con.py or lpt1.py), which
// the \\?\ form, absolute, reaches as it stands.
std::string systemPath(const std::string& path);

// A file's modification time as the run compares it.
inline std::int64_t timeOf(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                     time.dwLowDateTime);
}

inline std::uint64_t sizeOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
}

// Narrow names are in the code page the A functions take them in.
inline std::wstring wideText(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int length = calls().MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        calls().MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), length);
    }
    return wide;
}

inline FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& information) {
    return {information.dwVolumeSerialNumber,
            (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                information.nFileIndexLow};
}

// Largest single ReadFile or WriteFile: their byte counts are 32-bit.
inline constexpr std::size_t largestTransfer = 1u << 30;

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

// Wide text straight to a console, whatever code page it is set to.
inline bool writeConsoleText(HANDLE console, const wchar_t* text, std::size_t size,
                             std::string& error) {
    return writeWhole(
        text, size,
        [console](const wchar_t* part, DWORD wanted, DWORD& written) {
            return calls().WriteConsoleW(console, part, wanted, &written, nullptr);
        },
        error);
}

} // namespace tessam::platform::win32
