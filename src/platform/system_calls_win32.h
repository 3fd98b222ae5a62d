#pragma once

// Every call the Win32 sources make to the system, as one table of function
// pointers: the code calls calls().CreateFileA(...) and never ::CreateFileA,
// so that a test can put its own function in any entry and make any call of
// the real disk code fail, or answer as it chooses, at any of its uses.
// Each entry is named after its call and starts as that call.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <aclapi.h>

#include <cstdio>
#include <type_traits>
#include <utility>

namespace tessam::platform::win32 {

struct SystemCalls {
    // Files and folders open as handles.
    decltype(&::CreateFileA) CreateFileA = ::CreateFileA;
    decltype(&::ReadFile) ReadFile = ::ReadFile;
    decltype(&::WriteFile) WriteFile = ::WriteFile;
    decltype(&::SetFilePointerEx) SetFilePointerEx = ::SetFilePointerEx;
    decltype(&::SetEndOfFile) SetEndOfFile = ::SetEndOfFile;
    decltype(&::GetFileType) GetFileType = ::GetFileType;
    decltype(&::GetFileInformationByHandle) GetFileInformationByHandle =
        ::GetFileInformationByHandle;
    decltype(&::GetFileInformationByHandleEx) GetFileInformationByHandleEx =
        ::GetFileInformationByHandleEx;
    decltype(&::SetFileInformationByHandle) SetFileInformationByHandle =
        ::SetFileInformationByHandle;
    decltype(&::GetFinalPathNameByHandleA) GetFinalPathNameByHandleA = ::GetFinalPathNameByHandleA;
    decltype(&::GetFinalPathNameByHandleW) GetFinalPathNameByHandleW = ::GetFinalPathNameByHandleW;
    decltype(&::GetVolumeInformationByHandleW) GetVolumeInformationByHandleW =
        ::GetVolumeInformationByHandleW;
    decltype(&::LockFileEx) LockFileEx = ::LockFileEx;
    decltype(&::CloseHandle) CloseHandle = ::CloseHandle;

    // Files and folders by name.
    decltype(&::GetFileAttributesA) GetFileAttributesA = ::GetFileAttributesA;
    decltype(&::CreateDirectoryA) CreateDirectoryA = ::CreateDirectoryA;
    decltype(&::CreateHardLinkA) CreateHardLinkA = ::CreateHardLinkA;
    decltype(&::MoveFileExA) MoveFileExA = ::MoveFileExA;
    decltype(&::DeleteFileA) DeleteFileA = ::DeleteFileA;
    decltype(&::FindFirstFileA) FindFirstFileA = ::FindFirstFileA;
    decltype(&::FindNextFileA) FindNextFileA = ::FindNextFileA;
    decltype(&::FindClose) FindClose = ::FindClose;
    decltype(&::GetFullPathNameA) GetFullPathNameA = ::GetFullPathNameA;
    decltype(&::GetFullPathNameW) GetFullPathNameW = ::GetFullPathNameW;
    decltype(&::GetCurrentDirectoryA) GetCurrentDirectoryA = ::GetCurrentDirectoryA;
    decltype(&::GetDiskFreeSpaceExA) GetDiskFreeSpaceExA = ::GetDiskFreeSpaceExA;
    decltype(&::GetDriveTypeW) GetDriveTypeW = ::GetDriveTypeW;

    // Mapped views, and the memory that takes the place of one that faults.
    decltype(&::CreateFileMappingA) CreateFileMappingA = ::CreateFileMappingA;
    decltype(&::MapViewOfFile) MapViewOfFile = ::MapViewOfFile;
    decltype(&::UnmapViewOfFile) UnmapViewOfFile = ::UnmapViewOfFile;
    decltype(&::VirtualAlloc) VirtualAlloc = ::VirtualAlloc;
    decltype(&::VirtualFree) VirtualFree = ::VirtualFree;
    decltype(&::AddVectoredExceptionHandler) AddVectoredExceptionHandler =
        ::AddVectoredExceptionHandler;
    decltype(&::GetSystemInfo) GetSystemInfo = ::GetSystemInfo;

    // The console and the standard streams (the C runtime's, redirected).
    decltype(&::GetStdHandle) GetStdHandle = ::GetStdHandle;
    decltype(&::GetConsoleMode) GetConsoleMode = ::GetConsoleMode;
    decltype(&::SetConsoleMode) SetConsoleMode = ::SetConsoleMode;
    decltype(&::WriteConsoleW) WriteConsoleW = ::WriteConsoleW;
    decltype(&::ReadConsoleInputW) ReadConsoleInputW = ::ReadConsoleInputW;
    decltype(&::FlushConsoleInputBuffer) FlushConsoleInputBuffer = ::FlushConsoleInputBuffer;
    decltype(&::GetConsoleProcessList) GetConsoleProcessList = ::GetConsoleProcessList;
    decltype(&::SetConsoleCtrlHandler) SetConsoleCtrlHandler = ::SetConsoleCtrlHandler;
    decltype(&::WaitForSingleObject) WaitForSingleObject = ::WaitForSingleObject;
    decltype(&std::fwrite) fwrite = std::fwrite;
    decltype(&std::fflush) fflush = std::fflush;

    // The process, who it runs as, and who owns a file.
    decltype(&::GetModuleFileNameW) GetModuleFileNameW = ::GetModuleFileNameW;
    decltype(&::GetCurrentProcess) GetCurrentProcess = ::GetCurrentProcess;
    decltype(&::OpenProcessToken) OpenProcessToken = ::OpenProcessToken;
    decltype(&::GetTokenInformation) GetTokenInformation = ::GetTokenInformation;
    decltype(&::GetSecurityInfo) GetSecurityInfo = ::GetSecurityInfo;
    decltype(&::EqualSid) EqualSid = ::EqualSid;
    decltype(&::Sleep) Sleep = ::Sleep;

    // Errors, code pages and the comparison of names.
    decltype(&::GetLastError) GetLastError = ::GetLastError;
    decltype(&::FormatMessageA) FormatMessageA = ::FormatMessageA;
    decltype(&::LocalFree) LocalFree = ::LocalFree;
    decltype(&::GetACP) GetACP = ::GetACP;
    decltype(&::GetCPInfo) GetCPInfo = ::GetCPInfo;
    decltype(&::MultiByteToWideChar) MultiByteToWideChar = ::MultiByteToWideChar;
    decltype(&::CompareStringOrdinal) CompareStringOrdinal = ::CompareStringOrdinal;
};

// Made at its first use, so that a call made while the process's other
// statics are set up, or taken down, finds it whole; it holds only
// pointers, so nothing of it is ever torn down.
inline SystemCalls& calls() {
    static SystemCalls table;
    return table;
}

// One entry of the table replaced for as long as this lives, and put back
// as it was when it goes: `Entry` names it, as &SystemCalls::WriteFile.
template <auto Entry> class ReplacedCall {
public:
    using Call = std::remove_reference_t<decltype(std::declval<SystemCalls&>().*Entry)>;

    explicit ReplacedCall(Call replacement)
        : replaced_(std::exchange(calls().*Entry, replacement)) {}
    ~ReplacedCall() { calls().*Entry = replaced_; }
    ReplacedCall(const ReplacedCall&) = delete;
    ReplacedCall& operator=(const ReplacedCall&) = delete;

    // What the entry held before, for a replacement that hands some uses on.
    Call replaced() const { return replaced_; }

private:
    Call replaced_;
};

} // namespace tessam::platform::win32
