// A script opened for reading, and the look before its copy takes its place.

#include "platform/disk_file.h"
#include "settings/texts.h"

namespace tessam::platform {
namespace {

class DiskScript final : public ScriptFile {
public:
    explicit DiskScript(OwnedFile file) : file_(std::move(file)) {}

    bool read(char* buffer, std::size_t capacity, std::size_t& count, std::string& error) override {
        return disk::readSome(file_.get(), buffer, capacity, count, error);
    }

    bool rewind(std::string& error) override { return disk::rewind(file_.get(), error); }

private:
    OwnedFile file_;
};

} // namespace

std::unique_ptr<ScriptFile> DiskFileSystem::openScript(const std::string& path,
                                                       FileMetadata& metadata, std::string& error) {
    // A script that is a link is read through it: it is replaced under its
    // own name, and what it led to is left as it was.
    const PlaceInFolder place = placeOf(path);
    disk::Failure failure;
    OwnedFile opened = disk::open(place, path, disk::Access::script, failure);
    if (!opened.valid()) {
        error = failure.text;
        return nullptr;
    }
    disk::FileStatus status;
    if (!disk::statusOf(opened.get(), status, error)) {
        return nullptr;
    }
    // Opened through any link at its name, what it found is a file unless it
    // is a folder or no file on a disk at all: Windows marks some files as
    // reparse points of their own (one kept in the cloud), read as any other.
    if (status.kind == EntryKind::folder || status.kind == EntryKind::other) {
        error = texts::notRegularFile;
        return nullptr;
    }
    metadata = status;
    disk::FileStatus atName;
    metadata.atName = disk::scriptsMayBeLinks && disk::statusAt(place, path, false, atName, failure)
                          ? atName.identity
                          : status.identity;
    metadata.receivesReports = metadata.identity == reportFiles_.output ||
                               metadata.identity == reportFiles_.error;
    return std::make_unique<DiskScript>(std::move(opened));
}

bool DiskFileSystem::checkUnchanged(const std::string& path, const FileMetadata& opened,
                                    std::string& error) {
    disk::FileStatus status;
    disk::Failure failure;
    if (!disk::statusAt(placeOf(path), path, true, status, failure) && !failure.missing) {
        error = failure.text;
        return false;
    }
    // A script removed meanwhile is changed too: the copy would bring it back.
    if (status.links == 0 || status.identity != opened.identity || status.size != opened.size ||
        status.modified != opened.modified || status.changed != opened.changed) {
        error = texts::changedMeanwhile;
        return false;
    }
    return true;
}

} // namespace tessam::platform
