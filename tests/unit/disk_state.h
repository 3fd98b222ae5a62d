#pragma once

// What a user would look at in a scratch folder after a run: a file's
// bytes, inode and modification time, whether its lock is free, and the
// descriptors the process has open.

#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessam::testing {

struct FileState {
    std::string bytes;
    ino_t inode = 0;
    std::int64_t modified = 0;
    bool operator==(const FileState&) const = default;
};

inline std::string contents(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline std::optional<FileState> stateOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileState{contents(path), status.st_ino,
                     static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 +
                         status.st_mtim.tv_nsec};
}

inline void put(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::set<std::string> openDescriptors() {
    std::set<std::string> open;
    for (const std::filesystem::directory_entry& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        open.insert(entry.path().filename().string());
    }
    return open;
}

// Whether a second open file description could take the lock of `path`:
// none of the run's is left holding it.
inline bool lockIsFree(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace tessam::testing
