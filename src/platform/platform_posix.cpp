#include "platform/platform.h"

#include "platform/copy_writer.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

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

// A descriptor closed when it goes out of scope, unless it was handed on.
struct OwnedDescriptor {
    int fd = -1;
    ~OwnedDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    FileHandle release() {
        FileHandle handed{fd};
        fd = -1;
        return handed;
    }
};

struct DirectoryCloser {
    void operator()(DIR* listing) const { ::closedir(listing); }
};

// Standard output was closed when the run began: it has been given
// /dev/null, and every report counts as not written.
bool outputWasClosed = false;

// Where this run's own reports go, when that is a file.
struct stat outputStatus {};
struct stat errorStatus {};

bool sameFile(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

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

// The steps behind the file operations, bound in file_operations.cpp.
namespace steps {

std::uint32_t attributesOfPath(void*, const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return invalidFileAttributes;
    }
    return attributesOf(status);
}

bool listFolder(void*, const std::string& folder, std::vector<DirectoryEntry>& entries,
                std::string& error) {
    entries.clear();
    std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(folder.c_str()));
    if (listing == nullptr) {
        error = errorText(errno);
        return false;
    }
    // readdir ends with nullptr both at the end and on an error, which only
    // errno tells apart. A listing cut short is no listing: half a folder
    // updated would be scaled twice by the run that retries it.
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) {
                error = errorText(errno);
                entries.clear();
                return false;
            }
            break;
        }
        DirectoryEntry& added = entries.emplace_back();
        added.name = entry->d_name;
        // The listing already tells folders and plain files apart; only links
        // and file systems that leave the type open need a stat of their own.
        if (entry->d_type == DT_DIR) {
            added.attributes = fileAttributeDirectory;
        } else if (entry->d_type == DT_REG) {
            added.attributes = fileAttributeNormal;
        } else {
            added.attributes = attributesOfPath(nullptr, folder + pathSeparator + added.name);
        }
    }
    return true;
}

bool identityOfPath(void*, const std::string& path, FileIdentity& identity) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.index = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

} // namespace steps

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

namespace steps {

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

std::int64_t modificationTime(const struct stat& status) {
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

bool openScript(void*, const std::string& path, FileHandle& file, FileMetadata& metadata,
                std::string& error) {
    // O_NONBLOCK so that a pipe with no writer is refused below instead of
    // stopping the run; it changes nothing for a regular file.
    OwnedDescriptor opened{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)};
    if (opened.fd < 0) {
        error = errorText(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0) {
        error = errorText(errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    metadata.readOnly = (status.st_mode & S_IWUSR) == 0;
    metadata.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    metadata.owner = static_cast<std::uint32_t>(status.st_uid);
    metadata.group = static_cast<std::uint32_t>(status.st_gid);
    metadata.receivesReports = sameFile(status, outputStatus) || sameFile(status, errorStatus);
    metadata.identity = {static_cast<std::uint64_t>(status.st_dev),
                         static_cast<std::uint64_t>(status.st_ino)};
    metadata.size = static_cast<std::uint64_t>(status.st_size);
    metadata.modified = modificationTime(status);
    file = opened.release();
    return true;
}

bool readScript(void*, FileHandle file, char* buffer, std::size_t capacity, std::size_t& count,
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

void closeScript(void*, FileHandle file) { ::close(descriptor(file)); }

// A second descriptor of the copy holds its lock: the copy is closed, and
// its close checked, before it takes the script's place, and the lock must
// outlast that. A file system without such locks (some network ones) is
// written without.
bool lockCopy(const std::string& path, int fd, const struct stat& status, FileHandle& file,
              std::string& error) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            error = heldByAnotherRun;
            return false;
        }
        return true;
    }
    // Another run may have put its finished copy in the script's place
    // between this open and the lock: then the file locked is the script.
    struct stat atPath {};
    if (::lstat(path.c_str(), &atPath) != 0 && errno != ENOENT) {
        error = path + ": " + errorText(errno);
        return false;
    }
    if (atPath.st_nlink == 0 || !sameFile(atPath, status)) {
        error = heldByAnotherRun;
        return false;
    }
    file.lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (file.lock < 0) {
        error = path + ": " + errorText(errno);
        return false;
    }
    return true;
}

bool createCopy(void*, const std::string& path, std::uint64_t expectedSize, FileHandle& file,
                std::string& error) {
    const std::string refused = refusedCopyText(path);
    // No O_TRUNC here: whatever stands at the path is emptied only once it is
    // known to be a regular file of its own, and this run's. Open for
    // reading too, which a shared mapping for writing takes.
    OwnedDescriptor opened{::open(
        path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666)};
    if (opened.fd < 0) {
        int code = errno;
        struct stat status {};
        bool existsOtherwise = ::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
        error = existsOtherwise ? refused : path + ": " + errorText(code);
        return false;
    }
    struct stat status {};
    if (::fstat(opened.fd, &status) != 0) {
        error = path + ": " + errorText(errno);
        return false;
    }
    // A second name for a file (a hard link) would carry the emptying below,
    // and the rename after it, to whatever else that name stands for.
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1) {
        error = refused;
        return false;
    }
    FileHandle locked;
    if (!lockCopy(path, opened.fd, status, locked, error)) {
        return false;
    }
    OwnedDescriptor lock{static_cast<int>(locked.lock)};
    // A copy that was just created is empty already.
    if (status.st_size != 0 && ::ftruncate(opened.fd, 0) != 0) {
        error = path + ": " + errorText(errno);
        return false;
    }
    OwnedCopyWriter writer = makeCopyWriter(opened.fd, path, expectedSize);
    file = opened.release();
    file.lock = lock.release().value;
    file.writer = writer.release();
    return true;
}

bool applyMetadata(void*, FileHandle file, const FileMetadata& metadata, std::string& error) {
    // Owner first: a change of owner clears the set-user-ID bits that the
    // mode below puts back.
    if (effectiveUser() == 0 && ::fchown(descriptor(file), static_cast<uid_t>(metadata.owner),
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

bool closeCopy(void*, FileHandle file, std::string& error) {
    // The descriptor, and the writer before it, go whatever happens here.
    OwnedDescriptor copy{descriptor(file)};
    if (!finishCopy(file.writer, error)) {
        return false;
    }
    if (::close(std::exchange(copy.fd, -1)) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool removeCopy(void*, const std::string& path, std::string& error) {
    if (::unlink(path.c_str()) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

void releaseCopy(void*, FileHandle file) {
    if (file.lock >= 0) {
        ::close(static_cast<int>(file.lock));
    }
}

bool checkUnchanged(void*, const std::string& path, const FileMetadata& opened,
                    std::string& error) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 && errno != ENOENT) {
        error = errorText(errno);
        return false;
    }
    // A script removed meanwhile is changed too: the copy would bring it back.
    if (status.st_nlink == 0 ||
        static_cast<std::uint64_t>(status.st_dev) != opened.identity.volume ||
        static_cast<std::uint64_t>(status.st_ino) != opened.identity.index ||
        static_cast<std::uint64_t>(status.st_size) != opened.size ||
        modificationTime(status) != opened.modified) {
        error = changedMeanwhile;
        return false;
    }
    return true;
}

bool replaceScript(void*, const std::string& copy, const std::string& script, std::string& error) {
    if (::rename(copy.c_str(), script.c_str()) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

// The dry copy steps. What they check is what the kernel refuses a rename,
// a create or an open for writing for; the checks only look.

// The immutable and append-only flags of a file or folder (0 where they
// cannot be read: a file system without them, a file that may not be
// opened). Opening for reading changes nothing that the run cares about.
unsigned protectionFlags(const std::string& path, bool followLinks) {
    OwnedDescriptor opened{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY |
                                                    (followLinks ? 0 : O_NOFOLLOW))};
    if (opened.fd < 0) {
        return 0;
    }
    int flags = 0;
    if (::ioctl(opened.fd, FS_IOC_GETFLAGS, &flags) != 0) {
        flags = 0;
    }
    return static_cast<unsigned>(flags) & (FS_IMMUTABLE_FL | FS_APPEND_FL);
}

bool dryCreateCopy(void* context, const std::string& path, std::uint64_t, FileHandle& file,
                   std::string& error) {
    DryCopy& copy = *static_cast<DryCopy*>(context);
    copy = DryCopy{};
    file = FileHandle{};
    struct stat status {};
    bool exists = ::lstat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
        // A name too long, a folder on the way that is not one.
        error = path + ": " + errorText(errno);
        return false;
    }
    if (!exists) {
        if (::access(folderOf(path).c_str(), W_OK | X_OK) != 0) {
            error = path + ": " + errorText(errno);
            return false;
        }
        return true;
    }
    if (!S_ISREG(status.st_mode) || status.st_nlink > 1) {
        error = refusedCopyText(path);
        return false;
    }
    // Opening for writing is refused for an immutable file, and for an
    // append-only one unless it is only appended to.
    if (protectionFlags(path, false) != 0) {
        error = path + ": " + errorText(EPERM);
        return false;
    }
    // The run opens the copy for reading as well as writing.
    if (::access(path.c_str(), R_OK | W_OK) != 0) {
        error = path + ": " + errorText(errno);
        return false;
    }
    copy.leftover = true;
    if (effectiveUser() != 0 && status.st_uid != effectiveUser()) {
        copy.metadataRefusal = errorText(EPERM);
    }
    return true;
}

bool dryApplyMetadata(void* context, FileHandle, const FileMetadata&, std::string& error) {
    const DryCopy& copy = *static_cast<const DryCopy*>(context);
    if (!copy.metadataRefusal.empty()) {
        error = copy.metadataRefusal;
        return false;
    }
    return true;
}

// Whether entries of `folder` may be removed or renamed: it must be one
// that may be written in, and neither immutable nor append-only.
bool folderLetsGo(const std::string& folder, std::string& error) {
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        error = errorText(errno);
        return false;
    }
    if (protectionFlags(folder, true) != 0) {
        error = errorText(EPERM);
        return false;
    }
    return true;
}

// In a sticky folder only a file's owner (or the folder's) may remove it,
// rename it or have it replaced.
bool stickyFolderRefuses(const std::string& folder, const std::string& path) {
    struct stat status {};
    return effectiveUser() != 0 && ::stat(folder.c_str(), &status) == 0 &&
           (status.st_mode & S_ISVTX) != 0 && status.st_uid != effectiveUser() &&
           ::lstat(path.c_str(), &status) == 0 && status.st_uid != effectiveUser();
}

// A file that is immutable or append-only stays, and so does one that a
// sticky folder keeps for another user.
bool dryRemoveCopy(void* context, const std::string& path, std::string& error) {
    const DryCopy& copy = *static_cast<const DryCopy*>(context);
    const std::string folder = folderOf(path);
    if (!folderLetsGo(folder, error)) {
        return false;
    }
    if (copy.leftover && (protectionFlags(path, false) != 0 || stickyFolderRefuses(folder, path))) {
        error = errorText(EPERM);
        return false;
    }
    return true;
}

bool dryReplaceScript(void* context, const std::string& copyPath, const std::string& script,
                      std::string& error) {
    const DryCopy& copy = *static_cast<const DryCopy*>(context);
    const std::string folder = folderOf(script);
    if (!folderLetsGo(folder, error)) {
        return false;
    }
    // An immutable or append-only script may not be replaced. A script that
    // is a link is replaced as the link, which has no such flags.
    struct stat linkStatus {};
    bool scriptIsLink = ::lstat(script.c_str(), &linkStatus) == 0 && S_ISLNK(linkStatus.st_mode);
    if ((!scriptIsLink && protectionFlags(script, false) != 0) ||
        stickyFolderRefuses(folder, script) ||
        (copy.leftover && stickyFolderRefuses(folder, copyPath))) {
        error = errorText(EPERM);
        return false;
    }
    return true;
}

} // namespace steps

// The copy's windows (copy_writer.h).
namespace {

std::size_t pageSize = 0;
struct sigaction earlierBusAction {};

extern "C" void meetFaultInWindow(int, siginfo_t* information, void*) {
    const auto at = reinterpret_cast<std::uintptr_t>(information->si_addr);
    const auto begin = reinterpret_cast<std::uintptr_t>(faultWindow.begin);
    const auto end = reinterpret_cast<std::uintptr_t>(faultWindow.end);
    if (information->si_code > 0 && begin != 0 && at >= begin && at < end) {
        const std::uintptr_t page = begin + (at - begin) / pageSize * pageSize;
        if (::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
            faultWindow.cut = 1;
            return;
        }
    }
    // Not the copy's: the signal takes the course it would have taken
    // without this handler, a fault as its instruction is tried again.
    ::sigaction(SIGBUS, &earlierBusAction, nullptr);
    if (information->si_code <= 0) {
        ::raise(SIGBUS);
    }
}

// Set up with the first window; without it no window is mapped.
bool faultsInWindowsAreMet() {
    static const bool installed = [] {
        pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = meetFaultInWindow;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        return ::sigaction(SIGBUS, &action, &earlierBusAction) == 0;
    }();
    return installed;
}

// fallocate itself, not posix_fallocate: where the file system cannot
// reserve, that one writes into every block of the file instead, a system
// call for each, and reports nothing.
int reserve(int fd, std::uint64_t from, std::uint64_t to) {
    for (;;) {
        if (::fallocate(fd, 0, static_cast<off_t>(from), static_cast<off_t>(to - from)) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

} // namespace

namespace copy_steps {

std::size_t windowGranularity() {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return page;
}

Window mapWindow(CopyWriter& writer, std::uint64_t start, std::uint64_t to, char*& window,
                 std::string& error) {
    const int fd = static_cast<int>(writer.file);
    if (to > writer.reservedEnd) {
        // A reservation that fails may still have made the file longer.
        writer.cutAtEnd = true;
        if (int code = reserve(fd, writer.reservedEnd, to); code != 0) {
            if (code == EOPNOTSUPP || code == ENODEV || code == ENOSYS) {
                return Window::unsupported;
            }
            error = errorText(code);
            return code == ENOSPC || code == EFBIG || code == EDQUOT ? Window::noRoom
                                                                     : Window::failed;
        }
        writer.reservedEnd = to;
    }
    if (!faultsInWindowsAreMet()) {
        return Window::unsupported;
    }
    void* mapped = ::mmap(nullptr, static_cast<std::size_t>(to - start), PROT_READ | PROT_WRITE,
                          MAP_SHARED, fd, static_cast<off_t>(start));
    if (mapped == MAP_FAILED) {
        return Window::unsupported;
    }
    window = static_cast<char*>(mapped);
    // The window's pages made ready for writing in one call rather than in a
    // fault each as the lines reach them. A system without this call, or a
    // page it cannot ready, leaves that to the faults.
    ::madvise(mapped, static_cast<std::size_t>(to - start), MADV_POPULATE_WRITE);
    return Window::mapped;
}

bool unmapWindow(char* window, std::size_t size, bool, std::string& error) {
    if (::munmap(window, size) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool writeAll(std::intptr_t file, const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        ssize_t written = ::write(static_cast<int>(file), data, size);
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

bool moveTo(std::intptr_t file, std::uint64_t offset, std::string& error) {
    if (::lseek(static_cast<int>(file), static_cast<off_t>(offset), SEEK_SET) < 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

bool cutTo(std::intptr_t file, std::uint64_t length, std::string& error) {
    while (::ftruncate(static_cast<int>(file), static_cast<off_t>(length)) != 0) {
        if (errno != EINTR) {
            error = errorText(errno);
            return false;
        }
    }
    return true;
}

} // namespace copy_steps

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) != 0; }

void prepareStandardStreams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        // The lowest free descriptor, which is this one.
        int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
        outputWasClosed = outputWasClosed || fd == STDOUT_FILENO;
    }
    ::fstat(STDOUT_FILENO, &outputStatus);
    ::fstat(STDERR_FILENO, &errorStatus);
    ::signal(SIGPIPE, SIG_IGN);
}

// A terminal too gets the bytes as they are: it reads them in the locale's
// character set, which is the one the names came in.
bool writeStandardOutput(const char* data, std::size_t size, std::string& error) {
    if (outputWasClosed) {
        error = errorText(EBADF);
        return false;
    }
    return copy_steps::writeAll(STDOUT_FILENO, data, size, error);
}

void writeStandardError(std::string_view text) {
    // Nothing is left to tell it to if this fails.
    ssize_t ignored = ::write(STDERR_FILENO, text.data(), text.size());
    (void)ignored;
}

void catchInterruptions() {
    catchSignal(SIGINT);
    catchSignal(SIGTERM);
    // Closing the terminal ends the run as a request to stop does.
    catchSignal(SIGHUP);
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
