#pragma once

// Another program at a file the run holds: it reads the file, cuts it or
// writes into it by its path, as any program may. On Windows the run holds
// its copy against renaming and removal, and a program opens such a file
// only by leaving its deletion to others, as scanners and indexers do; one
// that does not is refused the open (win32_held_files_test.cpp).

#include <cstdint>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <filesystem>
#include <fstream>
#include <iterator>
#endif

namespace tessam::another_program {

#ifdef _WIN32

class SharingFile {
public:
    SharingFile(const std::string& path, DWORD access)
        : handle_(::CreateFileA(path.c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr)) {}
    ~SharingFile() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    SharingFile(const SharingFile&) = delete;
    SharingFile& operator=(const SharingFile&) = delete;

    HANDLE get() const { return handle_; }

    bool moveTo(std::uint64_t offset) const {
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        return ::SetFilePointerEx(handle_, at, nullptr, FILE_BEGIN) != 0;
    }

private:
    HANDLE handle_;
};

// Empty where the file cannot be opened.
inline std::string read(const std::string& path) {
    const SharingFile file(path, GENERIC_READ);
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    return bytes;
}

inline bool truncate(const std::string& path, std::uint64_t size) {
    const SharingFile file(path, GENERIC_WRITE);
    return file.moveTo(size) && ::SetEndOfFile(file.get());
}

inline bool writeAt(const std::string& path, std::uint64_t offset, char byte) {
    const SharingFile file(path, GENERIC_WRITE);
    DWORD written = 0;
    return file.moveTo(offset) && ::WriteFile(file.get(), &byte, 1, &written, nullptr) &&
           written == 1;
}

#else

inline std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline bool truncate(const std::string& path, std::uint64_t size) {
    std::error_code failed;
    std::filesystem::resize_file(path, size, failed);
    return !failed;
}

inline bool writeAt(const std::string& path, std::uint64_t offset, char byte) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.put(byte);
    return static_cast<bool>(file.flush());
}

#endif

} // namespace tessam::another_program
