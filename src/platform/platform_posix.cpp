#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessam::platform {

const char pathSeparator = '/';
const char* const pathSeparators = "/";
const bool writesCrLfLineEnds = false;

namespace {

std::string errorText(int code) { return std::strerror(code); }

std::uint32_t attributesOf(const struct stat& status) {
    std::uint32_t attributes = S_ISDIR(status.st_mode) ? fileAttributeDirectory
                                                       : fileAttributeNormal;
    // The owner's write bit, not access(): root may write anything, yet a
    // script its owner made read-only is still meant to stay as it is.
    if ((status.st_mode & S_IWUSR) == 0) {
        attributes |= fileAttributeReadOnly;
    }
    return attributes;
}

int descriptor(FileHandle file) { return static_cast<int>(file.value); }

volatile std::sig_atomic_t caughtSignal = 0;

extern "C" void noteSignal(int number) {
    if (caughtSignal == 0) {
        caughtSignal = number;
    }
}

void catchSignal(int number) {
    struct sigaction current {};
    // Started with the signal ignored (in the background, under nohup): the
    // caller wants it to stay that way.
    if (::sigaction(number, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a Ctrl-C must not turn a read or write into a failure
    // of the script it belongs to.
    action.sa_flags = SA_RESTART;
    ::sigaction(number, &action, nullptr);
}

} // namespace

std::uint32_t getFileAttributes(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return invalidFileAttributes;
    }
    return attributesOf(status);
}

bool listDirectory(const std::string& folder, std::vector<DirectoryEntry>& entries) {
    entries.clear();
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        return false;
    }
    // readdir ends with nullptr both at the end and on an error; either way
    // the listing is over.
    while (const dirent* entry = ::readdir(listing)) {
        DirectoryEntry& added = entries.emplace_back();
        added.name = entry->d_name;
        // The listing already tells folders and plain files apart; only links
        // and file systems that leave the type open need a stat of their own.
        if (entry->d_type == DT_DIR) {
            added.attributes = fileAttributeDirectory;
        } else if (entry->d_type == DT_REG) {
            added.attributes = fileAttributeNormal;
        } else {
            added.attributes = getFileAttributes(folder + pathSeparator + added.name);
        }
    }
    ::closedir(listing);
    return true;
}

bool getFileIdentity(const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool openForReading(const std::string& path, FileHandle& file, FileMetadata& metadata,
                    std::string& error) {
    // O_NONBLOCK so that a pipe with no writer is refused below instead of
    // stopping the run; it changes nothing for a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errorText(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = errorText(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        ::close(fd);
        return false;
    }
    metadata.readOnly = (status.st_mode & S_IWUSR) == 0;
    metadata.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    metadata.owner = static_cast<std::uint32_t>(status.st_uid);
    metadata.group = static_cast<std::uint32_t>(status.st_gid);
    file.value = fd;
    return true;
}

namespace {

std::string refusedCopyText(const std::string& path) {
    return path + " is a link or not a regular file";
}

std::string folderOf(const std::string& path) {
    std::size_t last = path.find_last_of('/');
    return last == std::string::npos ? "." : path.substr(0, last + 1);
}

// Who the process acts as; root may change any file's permissions and
// replace any file.
uid_t effectiveUser() {
    static const uid_t user = ::geteuid();
    return user;
}

} // namespace

bool checkCreatableForWriting(const std::string& path, std::string& error) {
    struct stat status {};
    bool exists = ::lstat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
        // A name too long, a folder on the way that is not one.
        error = errorText(errno);
        return false;
    }
    if (exists) {
        if (!S_ISREG(status.st_mode) || status.st_nlink > 1) {
            error = refusedCopyText(path);
            return false;
        }
        if (::access(path.c_str(), W_OK) != 0) {
            error = errorText(errno);
            return false;
        }
        return true;
    }
    if (::access(folderOf(path).c_str(), W_OK | X_OK) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool checkMetadataApplicable(const std::string& path, std::string& error) {
    struct stat status {};
    if (effectiveUser() != 0 && ::lstat(path.c_str(), &status) == 0 &&
        status.st_uid != effectiveUser()) {
        error = errorText(EPERM);
        return false;
    }
    return true;
}

bool checkReplaceable(const std::string& script, const std::string& leftoverCopy,
                      std::string& error) {
    const std::string folder = folderOf(script);
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = errorText(errno);
        return false;
    }
    struct stat status {};
    if (effectiveUser() == 0 || ::stat(folder.c_str(), &status) != 0 ||
        (status.st_mode & S_ISVTX) == 0 || status.st_uid == effectiveUser()) {
        return true;
    }
    // In a sticky folder only a file's owner (or the folder's) may rename it
    // or have it replaced.
    for (const std::string& path : {script, leftoverCopy}) {
        if (!path.empty() && ::lstat(path.c_str(), &status) == 0 &&
            status.st_uid != effectiveUser()) {
            error = errorText(EPERM);
            return false;
        }
    }
    return true;
}

bool entryExists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool readSymbolicLink(const std::string& path, std::string& target) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return false;
    }
    std::string buffer(static_cast<std::size_t>(status.st_size) + 1, '\0');
    ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return false;
    }
    buffer.resize(static_cast<std::size_t>(length));
    target = std::move(buffer);
    return true;
}

bool createForWriting(const std::string& path, FileHandle& file, std::string& error) {
    const std::string refused = refusedCopyText(path);
    // No O_TRUNC here: whatever stands at the path is emptied only once it is
    // known to be a regular file of its own.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                    0666);
    if (fd < 0) {
        int code = errno;
        struct stat status {};
        bool existsOtherwise = ::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
        error = existsOtherwise ? refused : errorText(code);
        return false;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = errorText(errno);
        ::close(fd);
        return false;
    }
    // A second name for a file (a hard link) would carry the emptying below,
    // and the rename after it, to whatever else that name stands for.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1) {
        error = refused;
        ::close(fd);
        return false;
    }
    // A copy that was just created is empty already.
    if (status.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        error = errorText(errno);
        ::close(fd);
        return false;
    }
    file.value = fd;
    return true;
}

bool readFromFile(FileHandle file, char* buffer, std::size_t capacity, std::size_t& count,
                  std::string& error) {
    for (;;) {
        ssize_t got = ::read(descriptor(file), buffer, capacity);
        if (got >= 0) {
            count = static_cast<std::size_t>(got);
            return true;
        }
        if (errno != EINTR) {
            error = errorText(errno);
            return false;
        }
    }
}

bool writeToFile(FileHandle file, const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        ssize_t written = ::write(descriptor(file), data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errorText(errno);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool applyMetadata(FileHandle file, const FileMetadata& metadata, std::string& error) {
    // Owner first: a change of owner clears the set-user-ID bits that the
    // mode below puts back.
    if (effectiveUser() == 0 &&
        ::fchown(descriptor(file), static_cast<uid_t>(metadata.owner),
                 static_cast<gid_t>(metadata.group)) != 0) {
        error = errorText(errno);
        return false;
    }
    if (::fchmod(descriptor(file), static_cast<mode_t>(metadata.mode)) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool closeFile(FileHandle file, std::string& error) {
    if (::close(descriptor(file)) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& error) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

// A terminal too gets the bytes as they are: it reads them in the locale's
// character set, which is the one the names came in.
bool writeStandardOutput(const char* data, std::size_t size, std::string& error) {
    if (std::fwrite(data, 1, size, stdout) == size) {
        return true;
    }
    error = errorText(errno);
    return false;
}

void catchInterruptions() {
    catchSignal(SIGINT);
    catchSignal(SIGTERM);
    // Past a file size limit (ulimit -f) a write would otherwise end the
    // process mid-script; ignored, the write fails with EFBIG and only that
    // script is given up.
    ::signal(SIGXFSZ, SIG_IGN);
}

int interruptionStatus() {
    int number = caughtSignal;
    return number == 0 ? 0 : 128 + number;
}

} // namespace tessam::platform
