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

std::unique_ptr<ScriptCopy> DryFileSystem::createCopy(const std::string& path, std::uint64_t,
                                                      std::string& error) {
    DryCopyFacts facts;
    if (!checkCopyCreatable(wrapped(), path, facts, error)) {
        return nullptr;
    }
    return std::make_unique<DryCopy>(wrapped(), path, std::move(facts));
}

} // namespace tessam::platform
