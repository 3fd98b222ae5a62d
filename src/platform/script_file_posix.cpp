// A script opened for reading, and the look before its copy takes its
// place, on POSIX.

#include "platform/disk_file_system.h"
#include "platform/open_folder_posix.h"
#include "platform/posix_support.h"
#include "settings/texts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessam::platform {
namespace {

using posix::calls;
using posix::errorText;
using posix::identityOf;
using posix::nanoseconds;
using posix::OwnedDescriptor;

class PosixScript final : public ScriptFile {
public:
    explicit PosixScript(OwnedDescriptor descriptor) : descriptor_(std::move(descriptor)) {}

    bool read(char* buffer, std::size_t capacity, std::size_t& count, std::string& error) override {
        return posix::readUninterrupted(
            [&] { return calls.read(descriptor_.get(), buffer, capacity); }, count, error);
    }

    bool rewind(std::string& error) override {
        if (calls.lseek(descriptor_.get(), 0, SEEK_SET) != 0) {
            error = errorText(errno);
            return false;
        }
        return true;
    }

private:
    OwnedDescriptor descriptor_;
};

} // namespace

std::unique_ptr<ScriptFile> DiskFileSystem::openScript(const std::string& path,
                                                       FileMetadata& metadata, std::string& error) {
    // O_NONBLOCK so that a pipe with no writer is refused below instead of
    // stopping the run; it changes nothing for a regular file.
    // A script that is a link is read through it: it is replaced under its
    // own name, and what it led to is left as it was.
    const PlaceInFolder place = placeOf(path);
    OwnedDescriptor opened{calls.openat(posix::folderOf(place), place.name.c_str(),
                                        O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0)};
    if (!opened.valid()) {
        error = errorText(errno);
        return nullptr;
    }
    struct stat status {};
    if (calls.fstat(opened.get(), &status) != 0) {
        error = errorText(errno);
        return nullptr;
    }
    if (!S_ISREG(status.st_mode)) {
        error = texts::notRegularFile;
        return nullptr;
    }
    metadata.readOnly = (status.st_mode & S_IWUSR) == 0;
    metadata.mode = static_cast<std::uint32_t>(status.st_mode & 07777);
    metadata.owner = static_cast<std::uint32_t>(status.st_uid);
    metadata.group = static_cast<std::uint32_t>(status.st_gid);
    metadata.identity = identityOf(status);
    struct stat atName {};
    metadata.atName =
        calls.fstatat(posix::folderOf(place), place.name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) == 0
            ? identityOf(atName)
            : metadata.identity;
    metadata.receivesReports = metadata.identity == reportFiles_.output ||
                               metadata.identity == reportFiles_.error;
    metadata.size = static_cast<std::uint64_t>(status.st_size);
    metadata.modified = nanoseconds(status.st_mtim);
    metadata.changed = nanoseconds(status.st_ctim);
    return std::make_unique<PosixScript>(std::move(opened));
}

bool DiskFileSystem::checkUnchanged(const std::string& path, const FileMetadata& opened,
                                    std::string& error) {
    const PlaceInFolder place = placeOf(path);
    struct stat status {};
    if (calls.fstatat(posix::folderOf(place), place.name.c_str(), &status, 0) != 0 &&
        errno != ENOENT) {
        error = errorText(errno);
        return false;
    }
    // A script removed meanwhile is changed too: the copy would bring it back.
    if (status.st_nlink == 0 || identityOf(status) != opened.identity ||
        static_cast<std::uint64_t>(status.st_size) != opened.size ||
        nanoseconds(status.st_mtim) != opened.modified ||
        nanoseconds(status.st_ctim) != opened.changed) {
        error = texts::changedMeanwhile;
        return false;
    }
    return true;
}

} // namespace tessam::platform
