// The journal folder of a root on POSIX: made and reached through the root
// held, never through a link, the running user's own, and locked.

#include "platform/journal_posix.h"
#include "platform/content_hash.h"
#include "platform/disk_file_system.h"
#include "platform/open_folder_posix.h"
#include "platform/path_error.h"
#include "platform/paths.h"
#include "platform/posix_support.h"
#include "settings/texts.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tessam::platform {
namespace {

using posix::calls;
using posix::errorText;
using posix::OwnedDescriptor;
using posix::retryInterrupted;

constexpr const char* journalName = ".tessam";
constexpr const char* lockName = "lock";
constexpr const char* ignoreName = ".gitignore";

// Waits for the lock: a second run of the same root goes on once the first
// has let go of it, never beside it.
bool lockWhole(int fd, std::string& error) {
    if (retryInterrupted([fd] { return calls.flock(fd, LOCK_EX); }) != 0) {
        error = errorText(errno);
        return false;
    }
    return true;
}

// The journal open as `journal` must be the running user's own (another
// user's folder would hand them every script kept in it); its lock is
// waited for.
bool lockOwnJournal(const std::string& path, int journal, OwnedDescriptor& lock,
                    std::string& error) {
    struct stat status {};
    if (calls.fstat(journal, &status) != 0) {
        error = pathError(path, errorText(errno));
        return false;
    }
    if (status.st_uid != calls.geteuid()) {
        error = texts::belongsToAnotherUser(path);
        return false;
    }
    lock.reset(calls.openat(journal, lockName,
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!lock.valid() || !lockWhole(lock.get(), error)) {
        error = pathError(path + pathSeparator + lockName, lock.valid() ? error : errorText(errno));
        return false;
    }
    return true;
}

// What is kept is the user's own, not the mod's: a repository of the mod
// leaves it out.
bool writeIgnore(const std::string& path, int journal, std::string& error) {
    OwnedDescriptor ignore{calls.openat(
        journal, ignoreName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644)};
    if (!ignore.valid() || !posix::writeAll(ignore.get(), "*\n", error)) {
        error =
            pathError(path + pathSeparator + ignoreName, ignore.valid() ? error : errorText(errno));
        return false;
    }
    return true;
}

} // namespace

int exchangeNames(int fromFolder, const char* from, int toFolder, const char* to) {
    return calls.renameat2(fromFolder, from, toFolder, to, RENAME_EXCHANGE);
}

bool noExchange(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

bool hashOfFile(int fd, ContentSum& sum, std::string& error) {
    ContentHash hash;
    char buffer[65536];
    off_t offset = 0;
    for (;;) {
        std::size_t count = 0;
        if (!posix::readUninterrupted(
                [&] { return calls.pread(fd, buffer, sizeof buffer, offset); }, count, error)) {
            return false;
        }
        if (count == 0) {
            sum = {hash.length(), hash.value()};
            return true;
        }
        hash.add(buffer, count);
        offset += static_cast<off_t>(count);
    }
}

PosixJournal::PosixJournal(std::string path, std::shared_ptr<const OpenFolder> folder,
                           posix::OwnedDescriptor lock)
    : path_(std::move(path)), folder_(std::move(folder)), lock_(std::move(lock)) {}

int PosixJournal::descriptor() const { return folder_->descriptor.get(); }

bool PosixJournal::list(std::vector<std::string>& names, std::string& error) {
    names.clear();
    OwnedDescriptor opened{calls.openat(descriptor(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)};
    const bool whole =
        posix::readWholeListing(std::move(opened), [&names](const dirent& entry, int) {
            const std::string name = entry.d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        });
    if (!whole) {
        error = pathError(path_, errorText(errno));
        names.clear();
    }
    return whole;
}

bool PosixJournal::read(const std::string& name, std::string& bytes, std::string& error) {
    bytes.clear();
    OwnedDescriptor opened{calls.openat(descriptor(), name.c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0)};
    struct stat status {};
    if (!opened.valid() || calls.fstat(opened.get(), &status) != 0) {
        error = pathError(path_ + pathSeparator + name, errorText(errno));
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = pathError(path_ + pathSeparator + name, texts::notRegularFile);
        return false;
    }
    char buffer[65536];
    for (;;) {
        std::size_t count = 0;
        if (!posix::readUninterrupted(
                [&] { return calls.read(opened.get(), buffer, sizeof buffer); }, count, error)) {
            error = pathError(path_ + pathSeparator + name, error);
            return false;
        }
        if (count == 0) {
            return true;
        }
        bytes.append(buffer, count);
    }
}

bool PosixJournal::append(const std::string& name, std::string_view bytes, std::string& error) {
    OwnedDescriptor opened{calls.openat(
        descriptor(), name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (!opened.valid() || !posix::writeAll(opened.get(), bytes, error)) {
        error = pathError(path_ + pathSeparator + name, opened.valid() ? error : errorText(errno));
        return false;
    }
    if (!opened.close(error)) {
        error = pathError(path_ + pathSeparator + name, error);
        return false;
    }
    return true;
}

bool PosixJournal::remove(const std::string& name, std::string& error) {
    if (calls.unlinkat(descriptor(), name.c_str(), 0) != 0 && errno != ENOENT) {
        error = pathError(path_ + pathSeparator + name, errorText(errno));
        return false;
    }
    return true;
}

Restoring DiskFileSystem::restoreKept(JournalFolder& journal, const std::string& kept,
                                      const std::string& script, const ContentSum& written,
                                      std::string& error) {
    auto* held = dynamic_cast<PosixJournal*>(&journal);
    if (held == nullptr) {
        error = texts::notOnThisFileSystem(journal.path());
        return Restoring::failed;
    }
    const PlaceInFolder place = placeOf(script);
    const int folder = posix::folderOf(place);
    const char* name = place.name.c_str();
    OwnedDescriptor current{
        calls.openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0)};
    if (!current.valid()) {
        if (errno == ENOENT) {
            return Restoring::gone;
        }
        if (errno == ELOOP) {
            return Restoring::changed;
        }
        error = errorText(errno);
        return Restoring::failed;
    }
    struct stat before {};
    if (calls.fstat(current.get(), &before) != 0) {
        error = errorText(errno);
        return Restoring::failed;
    }
    ContentSum found;
    if (!S_ISREG(before.st_mode)) {
        return Restoring::changed;
    }
    if (!hashOfFile(current.get(), found, error)) {
        return Restoring::failed;
    }
    if (found != written) {
        return Restoring::changed;
    }
    // In one step, and only over the file just read: the exchange hands
    // back whatever stood at the script's name, which is checked before it
    // goes.
    if (exchangeNames(held->descriptor(), kept.c_str(), folder, name) == 0) {
        struct stat handedBack {};
        if (calls.fstatat(held->descriptor(), kept.c_str(), &handedBack, AT_SYMLINK_NOFOLLOW) ==
                0 &&
            posix::sameFile(handedBack, before)) {
            calls.unlinkat(held->descriptor(), kept.c_str(), 0);
            return Restoring::restored;
        }
        // Saved onto meanwhile: that file goes back to its name.
        if (exchangeNames(held->descriptor(), kept.c_str(), folder, name) != 0) {
            error = errorText(errno);
            return Restoring::failed;
        }
        return Restoring::changed;
    }
    if (!noExchange(errno)) {
        error = errorText(errno);
        return Restoring::failed;
    }
    if (calls.renameat(held->descriptor(), kept.c_str(), folder, name) != 0) {
        error = errorText(errno);
        return Restoring::failed;
    }
    return Restoring::restored;
}

PosixJournal::~PosixJournal() {
    if (remover_.joinable()) {
        {
            std::lock_guard lock(guard_);
            ending_ = true;
        }
        handedOver_.notify_one();
        remover_.join();
    }
}

void PosixJournal::removeSoon(const std::string& name) {
    if (!remover_.joinable()) {
        // The thread takes no signal: an interruption reaches the run's own
        // thread, as it would without this one.
        sigset_t all{};
        sigset_t before{};
        sigfillset(&all);
        calls.pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            remover_ = std::thread([this] {
                std::unique_lock lock(guard_);
                for (;;) {
                    handedOver_.wait(lock, [this] { return ending_ || !toRemove_.empty(); });
                    if (toRemove_.empty()) {
                        return;
                    }
                    const std::string next = std::move(toRemove_.front());
                    toRemove_.pop_front();
                    lock.unlock();
                    calls.unlinkat(descriptor(), next.c_str(), 0);
                    lock.lock();
                }
            });
        } catch (...) {
            // Without a thread the file goes here and now.
        }
        calls.pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!remover_.joinable()) {
            calls.unlinkat(descriptor(), name.c_str(), 0);
            return;
        }
    }
    {
        std::lock_guard lock(guard_);
        toRemove_.push_back(name);
    }
    handedOver_.notify_one();
}

bool DiskFileSystem::freeSpace(const std::string& path, std::uint64_t& bytes) {
    const PlaceInFolder place = placeOf(path);
    struct statvfs volume {};
    const int done = place.folder ? calls.fstatvfs(place.folder->descriptor.get(), &volume)
                                  : calls.statvfs(containingFolder(path).c_str(), &volume);
    if (done != 0) {
        return false;
    }
    bytes = static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
    return true;
}

std::unique_ptr<JournalFolder> DiskFileSystem::openJournal(const std::string& root, bool create,
                                                           std::string& error) {
    error.clear();
    const std::string path =
        root + (root.ends_with(pathSeparator) ? "" : std::string(1, pathSeparator)) + journalName;
    // Reached through the root as the walk holds it, or by its path as
    // named where it is not held.
    std::shared_ptr<const OpenFolder> held = heldAt(root);
    OwnedDescriptor opened;
    if (held == nullptr) {
        opened.reset(calls.open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0));
        if (!opened.valid()) {
            error = pathError(root, errorText(errno));
            return nullptr;
        }
    }
    const int rootFolder = held ? held->descriptor.get() : opened.get();
    bool made = false;
    if (create) {
        made = calls.mkdirat(rootFolder, journalName, 0700) == 0;
        if (!made && errno != EEXIST) {
            error = pathError(path, errorText(errno));
            return nullptr;
        }
    }
    OwnedDescriptor journal{
        calls.openat(rootFolder, journalName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0)};
    if (!journal.valid()) {
        const int code = errno;
        if (code == ENOENT && !create) {
            return nullptr;
        }
        error = code == ELOOP || code == ENOTDIR ? texts::linkOrNotFolder(path)
                                                 : pathError(path, errorText(code));
        return nullptr;
    }
    OwnedDescriptor lock;
    if (!lockOwnJournal(path, journal.get(), lock, error) ||
        (made && !writeIgnore(path, journal.get(), error))) {
        return nullptr;
    }
    auto folder = std::make_shared<OpenFolder>(OpenFolder{std::move(journal)});
    return std::make_unique<PosixJournal>(path, std::move(folder), std::move(lock));
}

} // namespace tessam::platform
