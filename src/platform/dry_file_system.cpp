#include "platform/dry_file_system.h"

#include "platform/dry_checks.h"

namespace tessam::platform {
namespace {

// The copy a dry run would have made: nothing is written, and each step
// that could fail is checked against what stands at its path.
class DryCopy final : public ScriptCopy {
public:
    DryCopy(DryFileSystem& files, const std::string& path, DryCopyFacts facts)
        : files_(files), path_(path), facts_(std::move(facts)) {}

    bool write(const char*, std::size_t, std::string&) override { return true; }

    // A leftover that the run could not give the script's permissions is
    // another user's, refused as the copy is made.
    bool applyMetadata(const FileMetadata&, std::string&) override { return true; }

    bool close(std::string&) override { return true; }

    // What only writing shows is not foreseen.
    bool checkWritten(std::string&) override { return true; }

    bool remove(std::string& error) override {
        return gone(checkCopyRemovable(files_, path_, facts_, error));
    }

    bool replace(const std::string& script, std::string& error) override {
        return gone(checkScriptReplaceable(files_, path_, script, facts_, error));
    }

private:
    bool gone(bool done) {
        if (done) {
            files_.noteGone(path_);
        }
        return done;
    }

    DryFileSystem& files_;
    std::string path_;
    DryCopyFacts facts_;
};

} // namespace

std::unique_ptr<ScriptCopy> DryFileSystem::createCopy(const std::string& path, std::uint64_t,
                                                      std::string& error) {
    DryCopyFacts facts;
    if (!checkCopyCreatable(*this, path, facts, error)) {
        return nullptr;
    }
    return std::make_unique<DryCopy>(*this, path, std::move(facts));
}

bool DryFileSystem::lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                           std::string& error) {
    if (gone_.contains(path)) {
        status = EntryStatus{};
        return true;
    }
    return ForwardingFileSystem::lookUp(path, followLinks, status, error);
}

} // namespace tessam::platform
