// The journal on POSIX: its folder made and held through the root held, a
// kept file exchanged back into its script's place.

#include "platform/disk_journal.h"

#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace tessam::platform {

using posix::calls;

namespace disk {

using posix::errorText;

const bool removalWaits = true;

bool makeFolder(const PlaceInFolder& place, const std::string&, bool& made, std::string& error) {
    made = calls.mkdirat(posix::folderOf(place), place.name.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) {
        error = errorText(errno);
        return false;
    }
    return true;
}

std::shared_ptr<const OpenFolder> openOwnFolder(const PlaceInFolder& place, const std::string&,
                                                Failure& failure) {
    posix::OwnedDescriptor journal{calls.openat(posix::folderOf(place), place.name.c_str(),
                                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0)};
    if (!journal.valid()) {
        const int code = errno;
        failure.text = errorText(code);
        failure.missing = code == ENOENT;
        failure.link = code == ELOOP || code == ENOTDIR;
        return nullptr;
    }
    return std::make_shared<OpenFolder>(OpenFolder{std::move(journal)});
}

bool ownedByAnother(const OpenFolder&, const FileStatus& status) {
    return status.owner != calls.geteuid();
}

// In one step, and only over the file just read: the exchange hands back
// whatever stood at the script's name, which is checked before it goes.
Restoring putBack(const DiskJournal& journal, const std::string& kept, const PlaceInFolder& script,
                  const std::string&, OwnedFile&, const FileStatus& found, std::string& error) {
    const int keptIn = fileOf(*journal.folder());
    const int scriptIn = posix::folderOf(script);
    const char* name = script.name.c_str();
    if (exchangeNames(keptIn, kept.c_str(), scriptIn, name) == 0) {
        struct stat handedBack {};
        if (calls.fstatat(keptIn, kept.c_str(), &handedBack, AT_SYMLINK_NOFOLLOW) == 0 &&
            posix::identityOf(handedBack) == found.identity) {
            calls.unlinkat(keptIn, kept.c_str(), 0);
            return Restoring::restored;
        }
        // Saved onto meanwhile: that file goes back to its name.
        if (exchangeNames(keptIn, kept.c_str(), scriptIn, name) != 0) {
            error = errorText(errno);
            return Restoring::failed;
        }
        return Restoring::changed;
    }
    if (!noExchange(errno) || calls.renameat(keptIn, kept.c_str(), scriptIn, name) != 0) {
        error = errorText(errno);
        return Restoring::failed;
    }
    return Restoring::restored;
}

void withoutSignals(const std::function<void()>& start) {
    sigset_t all{};
    sigset_t before{};
    sigfillset(&all);
    calls.pthread_sigmask(SIG_SETMASK, &all, &before);
    start();
    calls.pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace disk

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

} // namespace tessam::platform
