#pragma once

#include "platform/file_system.h"

namespace tessam::platform {

// A file system over another that it hands every operation to, for one
// that changes only some of them: it says which by overriding them.
class ForwardingFileSystem : public FileSystem {
public:
    explicit ForwardingFileSystem(FileSystem& wrapped) : wrapped_(wrapped) {}

    std::uint32_t attributes(const std::string& path) override { return wrapped_.attributes(path); }
    std::unique_ptr<HeldFolder> holdFolder(const std::string& path, std::string& error) override {
        return wrapped_.holdFolder(path, error);
    }
    bool listFolder(const std::string& folder, std::vector<DirectoryEntry>& entries,
                    std::string& error) override {
        return wrapped_.listFolder(folder, entries, error);
    }
    bool identity(const std::string& path, FileIdentity& identity) override {
        return wrapped_.identity(path, identity);
    }
    bool realPath(const std::string& path, std::string& real, std::string& error) override {
        return wrapped_.realPath(path, real, error);
    }
    std::unique_ptr<ScriptFile> openScript(const std::string& path, FileMetadata& metadata,
                                           std::string& error) override {
        return wrapped_.openScript(path, metadata, error);
    }
    std::unique_ptr<ScriptCopy> createCopy(const std::string& path, std::uint64_t expectedSize,
                                           std::string& error) override {
        return wrapped_.createCopy(path, expectedSize, error);
    }
    bool checkUnchanged(const std::string& path, const FileMetadata& opened,
                        std::string& error) override {
        return wrapped_.checkUnchanged(path, opened, error);
    }
    bool freeSpace(const std::string& path, std::uint64_t& bytes) override {
        return wrapped_.freeSpace(path, bytes);
    }
    std::unique_ptr<JournalFolder> openJournal(const std::string& root, bool create,
                                               std::string& error) override {
        return wrapped_.openJournal(root, create, error);
    }
    Restoring restoreKept(JournalFolder& journal, const std::string& kept,
                          const std::string& script, const ContentSum& written,
                          std::string& error) override {
        return wrapped_.restoreKept(journal, kept, script, written, error);
    }
    bool readSymbolicLink(const std::string& path, std::string& target) override {
        return wrapped_.readSymbolicLink(path, target);
    }
    bool lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                std::string& error) override {
        return wrapped_.lookUp(path, followLinks, status, error);
    }
    bool mayAccess(const std::string& path, unsigned access, std::string& error) override {
        return wrapped_.mayAccess(path, access, error);
    }
    Caller caller() override { return wrapped_.caller(); }

protected:
    FileSystem& wrapped() { return wrapped_; }

private:
    FileSystem& wrapped_;
};

} // namespace tessam::platform
