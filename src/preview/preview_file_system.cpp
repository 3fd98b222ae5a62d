#include "preview/preview_file_system.h"

namespace tessam {
namespace {

// A copy that this run makes where it made and removed one before.
class FreshCopy final : public platform::ScriptCopy {
public:
    bool write(const char*, std::size_t, std::string&) override { return true; }
    bool applyMetadata(const platform::FileMetadata&, std::string&) override { return true; }
    bool close(std::string&) override { return true; }
    bool checkWritten(std::string&) override { return true; }
    bool remove(std::string&) override { return true; }
    bool replace(const std::string&, std::string&) override { return true; }
    platform::ContentSum written() const override { return {}; }
    platform::Keeping replaceKeeping(const std::string&, platform::JournalFolder&,
                                     const std::string&, const platform::FileMetadata&,
                                     const platform::ContentSum&, std::string&) override {
        return platform::Keeping::kept;
    }
};

} // namespace

std::unique_ptr<platform::ScriptCopy> PreviewFileSystem::createCopy(const std::string& path,
                                                                    std::uint64_t expectedSize,
                                                                    std::string& error) {
    if (account_.scriptInHandWasReplaced()) {
        return std::make_unique<FreshCopy>();
    }
    return ForwardingFileSystem::createCopy(path, expectedSize, error);
}

} // namespace tessam
