// The least a run can cost: every script named on the command line read and
// copied into its temporary file, then renamed over the script. The bench
// times the tool against such floors: one write per line, as a copy that
// hands each line to the system before the next is read would make with
// plain writes; one write per file, a plain copy; each line copied into a
// shared mapping of the copy before the next is read, the least a copy
// that hands each line over with no system call can cost; and, for a run
// that changes nothing, the folders walked and every script read, nothing
// written.
//
//     tessam_io_floor [--per-file | --mapped] SCRIPT...
//     tessam_io_floor [--per-file | --mapped] --list FILE     (one path a line)
//     tessam_io_floor --read-tree FOLDER
//
// A large tree's paths overflow the command line, hence the list file.

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool copyByLines(int in, int out, std::vector<char>& chunk) {
    std::string line;
    ssize_t got;
    while ((got = read(in, chunk.data(), chunk.size())) > 0) {
        const char* next = chunk.data();
        const char* end = next + got;
        while (next < end) {
            const char* feed = static_cast<const char*>(std::memchr(next, '\n', end - next));
            const char* stop = feed ? feed + 1 : end;
            line.append(next, stop);
            next = stop;
            if (feed) {
                if (write(out, line.data(), line.size()) < 0) {
                    return false;
                }
                line.clear();
            }
        }
    }
    return got == 0 && (line.empty() || write(out, line.data(), line.size()) >= 0);
}

bool copyWhole(int in, int out, std::vector<char>& buffer) {
    struct stat status {};
    if (fstat(in, &status) != 0) {
        return false;
    }
    // One byte more than the size, so that the read that finds the end is
    // the second one.
    buffer.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t size = 0;
    ssize_t got;
    while ((got = read(in, buffer.data() + size, buffer.size() - size)) > 0) {
        size += static_cast<std::size_t>(got);
        if (size == buffer.size()) {
            buffer.resize(buffer.size() * 2);
        }
    }
    return got == 0 && (size == 0 || write(out, buffer.data(), size) == static_cast<ssize_t>(size));
}

// Every line into a shared mapping of the copy, made as long as the script,
// before the next line is read.
bool copyIntoMapping(int in, int out, std::vector<char>& chunk) {
    struct stat status {};
    if (fstat(in, &status) != 0) {
        return false;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size == 0) {
        return true;
    }
    if (ftruncate(out, status.st_size) != 0) {
        return false;
    }
    void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, out, 0);
    if (mapped == MAP_FAILED) {
        return false;
    }
    char* at = static_cast<char*>(mapped);
    char* const end = at + size;
    ssize_t got;
    while ((got = read(in, chunk.data(), chunk.size())) > 0) {
        const char* next = chunk.data();
        const char* stop = next + got;
        while (next < stop && at < end) {
            const char* feed = static_cast<const char*>(std::memchr(next, '\n', stop - next));
            const char* line = feed ? feed + 1 : stop;
            const auto length = static_cast<std::size_t>(line - next);
            std::memcpy(at, next, length);
            at += length;
            next = line;
        }
    }
    return munmap(mapped, size) == 0 && got == 0;
}

// Walks `folder` as the tool does, depth first in listing order, and reads
// every file whose name ends in "py" to its end.
bool readTree(const std::string& folder, std::vector<char>& buffer) {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    bool read = true;
    while (dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string path = folder + "/" + name;
        if (entry->d_type == DT_DIR) {
            read = readTree(path, buffer) && read;
        } else if (name.size() >= 2 && name.compare(name.size() - 2, 2, "py") == 0) {
            int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t got = 0;
            while (in >= 0 && (got = ::read(in, buffer.data(), buffer.size())) > 0) {
            }
            read = in >= 0 && got == 0 && read;
            if (in >= 0) {
                close(in);
            }
        }
    }
    closedir(listing);
    return read;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--read-tree") == 0) {
        std::vector<char> buffer(64 * 1024);
        return readTree(argv[2], buffer) ? 0 : 1;
    }
    int first = 1;
    bool perFile = argc > 1 && std::strcmp(argv[1], "--per-file") == 0;
    bool mapped = argc > 1 && std::strcmp(argv[1], "--mapped") == 0;
    first += perFile || mapped;
    std::vector<std::string> paths;
    if (argc == first + 2 && std::strcmp(argv[first], "--list") == 0) {
        std::ifstream list(argv[first + 1]);
        if (!list) {
            return 1;
        }
        for (std::string path; std::getline(list, path);) {
            if (!path.empty()) {
                paths.push_back(path);
            }
        }
    } else {
        paths.assign(argv + first, argv + argc);
    }
    std::vector<char> buffer(64 * 1024);
    for (const std::string& path : paths) {
        std::string temporary = path + ".tessam.tempfile";
        int in = open(path.c_str(), O_RDONLY);
        int out = open(temporary.c_str(), (mapped ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0) {
            return 1;
        }
        const bool copied = perFile  ? copyWhole(in, out, buffer)
                            : mapped ? copyIntoMapping(in, out, buffer)
                                     : copyByLines(in, out, buffer);
        if (!copied) {
            return 1;
        }
        close(in);
        if (close(out) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
            return 1;
        }
    }
    return 0;
}
