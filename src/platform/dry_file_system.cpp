#include "platform/dry_file_system.h"

#include "platform/dry_checks.h"

namespace tessam::platform {
namespace {

// The copy a dry run would have made: nothing is written, and each step
// that could fail is checked against what stands at its path.
class DryCopy final : public ScriptCopy {
public:
    DryCopy(FileSystem& files, const std::string& path, DryCopyFacts facts)
        : files_(files), path_(path), facts_(std::move(facts)) {}

    bool write(const char*, std::size_t, std::string&) override { return true; }

    bool applyMetadata(const FileMetadata&, std::string& error) override {
        if (!facts_.metadataRefusal.empty()) {
            error = facts_.metadataRefusal;
            return false;
        }
        return true;
    }

    bool close(std::string&) override { return true; }

    bool remove(std::string& error) override {
        return checkCopyRemovable(files_, path_, facts_, error);
    }

    bool replace(const std::string& script, std::string& error) override {
        return checkScriptReplaceable(files_, path_, script, facts_, error);
    }

private:
    FileSystem& files_;
    std::string path_;
    DryCopyFacts facts_;
};

} // namespace

std::uint32_t DryFileSystem::attributes(const std::string& path) {
    return wrapped_.attributes(path);
}

bool DryFileSystem::listFolder(const std::string& folder, std::vector<DirectoryEntry>& entries,
                               std::string& error) {
    return wrapped_.listFolder(folder, entries, error);
}

bool DryFileSystem::identity(const std::string& path, FileIdentity& identity) {
    return wrapped_.identity(path, identity);
}

std::unique_ptr<ScriptFile> DryFileSystem::openScript(const std::string& path,
                                                      FileMetadata& metadata, std::string& error) {
    return wrapped_.openScript(path, metadata, error);
}

std::unique_ptr<ScriptCopy> DryFileSystem::createCopy(const std::string& path, std::uint64_t,
                                                      std::string& error) {
    DryCopyFacts facts;
    if (!checkCopyCreatable(wrapped_, path, facts, error)) {
        return nullptr;
    }
    return std::make_unique<DryCopy>(wrapped_, path, std::move(facts));
}

bool DryFileSystem::checkUnchanged(const std::string& path, const FileMetadata& opened,
                                   std::string& error) {
    return wrapped_.checkUnchanged(path, opened, error);
}

bool DryFileSystem::readSymbolicLink(const std::string& path, std::string& target) {
    return wrapped_.readSymbolicLink(path, target);
}

bool DryFileSystem::lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                           std::string& error) {
    return wrapped_.lookUp(path, followLinks, status, error);
}

bool DryFileSystem::mayAccess(const std::string& path, unsigned access, std::string& error) {
    return wrapped_.mayAccess(path, access, error);
}

Caller DryFileSystem::caller() { return wrapped_.caller(); }

} // namespace tessam::platform
