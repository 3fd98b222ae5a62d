#include "preview/preview_file_system.h"

namespace tessam {
namespace {

// A copy that this run makes where it made and removed one before.
class FreshCopy final : public platform::ScriptCopy {
public:
    bool write(const char*, std::size_t, std::string&) override { return true; }
    bool applyMetadata(const platform::FileMetadata&, std::string&) override { return true; }
    bool close(std::string&) override { return true; }
    bool remove(std::string&) override { return true; }
    bool replace(const std::string&, std::string&) override { return true; }
};

} // namespace

std::uint32_t PreviewFileSystem::attributes(const std::string& path) {
    return dry_.attributes(path);
}

bool PreviewFileSystem::listFolder(const std::string& folder,
                                   std::vector<platform::DirectoryEntry>& entries,
                                   std::string& error) {
    return dry_.listFolder(folder, entries, error);
}

bool PreviewFileSystem::identity(const std::string& path, platform::FileIdentity& identity) {
    return dry_.identity(path, identity);
}

std::unique_ptr<platform::ScriptFile>
PreviewFileSystem::openScript(const std::string& path, platform::FileMetadata& metadata,
                              std::string& error) {
    return dry_.openScript(path, metadata, error);
}

std::unique_ptr<platform::ScriptCopy> PreviewFileSystem::createCopy(const std::string& path,
                                                                    std::uint64_t expectedSize,
                                                                    std::string& error) {
    if (account_.scriptInHandWasReplaced()) {
        return std::make_unique<FreshCopy>();
    }
    return dry_.createCopy(path, expectedSize, error);
}

bool PreviewFileSystem::checkUnchanged(const std::string& path,
                                       const platform::FileMetadata& opened, std::string& error) {
    return dry_.checkUnchanged(path, opened, error);
}

bool PreviewFileSystem::readSymbolicLink(const std::string& path, std::string& target) {
    return dry_.readSymbolicLink(path, target);
}

bool PreviewFileSystem::lookUp(const std::string& path, bool followLinks,
                               platform::EntryStatus& status, std::string& error) {
    return dry_.lookUp(path, followLinks, status, error);
}

bool PreviewFileSystem::mayAccess(const std::string& path, unsigned access, std::string& error) {
    return dry_.mayAccess(path, access, error);
}

platform::Caller PreviewFileSystem::caller() { return dry_.caller(); }

} // namespace tessam
