#pragma once

// A file system that writes nothing, over the one it is given: the folder
// walk, the script and the checks before a replacement are the one it wraps;
// a copy is never made, and each of its steps answers, from checks that
// only look, whether the real one would fail and why. Failures that only
// writing shows (a full disk) are not foreseen.

#include "platform/file_system.h"

namespace tessam::platform {

class DryFileSystem final : public FileSystem {
public:
    explicit DryFileSystem(FileSystem& wrapped) : wrapped_(wrapped) {}

    std::uint32_t attributes(const std::string& path) override;
    bool listFolder(const std::string& folder, std::vector<DirectoryEntry>& entries,
                    std::string& error) override;
    bool identity(const std::string& path, FileIdentity& identity) override;
    std::unique_ptr<ScriptFile> openScript(const std::string& path, FileMetadata& metadata,
                                           std::string& error) override;
    // Checks what creating the copy would meet, and gives a copy whose steps
    // check in turn.
    std::unique_ptr<ScriptCopy> createCopy(const std::string& path, std::uint64_t expectedSize,
                                           std::string& error) override;
    bool checkUnchanged(const std::string& path, const FileMetadata& opened,
                        std::string& error) override;
    bool readSymbolicLink(const std::string& path, std::string& target) override;
    bool lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                std::string& error) override;
    bool mayAccess(const std::string& path, unsigned access, std::string& error) override;
    Caller caller() override;

private:
    FileSystem& wrapped_;
};

} // namespace tessam::platform
