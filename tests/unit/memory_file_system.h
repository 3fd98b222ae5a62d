#pragma once

// A file tree held in memory, behind the same file system, report sink and
// interruptions a run takes, with any one of its operations made to fail or
// to interrupt the run. Paths are joined with the platform's separator, as
// the run joins them. Its copies act as a POSIX kernel's would on owners,
// sticky folders, frozen files and folders that may not be written, so that
// a dry run over it can be held against the real run over it.

#include "platform/file_system.h"
#include "platform/interruptions.h"
#include "platform/report_sink.h"
#include "rewrite/run.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessam::testing {

class MemoryFileSystem final : public platform::FileSystem,
                               public platform::ReportSink,
                               public platform::Interruptions {
public:
    std::set<std::string> folders;
    // Each file's bytes; a file counts as read-only when named here too.
    std::map<std::string, std::string> files;
    std::set<std::string> readOnly;
    // Symbolic links and what they hold: relative to their folder, or to the
    // tree's root when it starts with the separator.
    std::map<std::string, std::string> links;
    // Files with more than one name (hard links): each name with its file's
    // number. The names that share a number are one file, which has as many
    // links as they are and loses one as each goes; each holds the file's
    // bytes in `files`, which no copy writes into (one of more names is
    // refused).
    std::map<std::string, std::uint64_t> secondNames;
    // Owners of files and folders; anything not named here is the caller's.
    std::map<std::string, std::uint32_t> owners;
    std::set<std::string> sticky;
    // Immutable or append-only.
    std::set<std::string> frozen;
    // Folders that may not be written in.
    std::set<std::string> shut;
    // Folders at which a volume of its own is mounted: what lies below one
    // is on its volume, and a file is moved or linked onto another volume
    // by no rename.
    std::set<std::string> mountPoints;
    platform::Caller runningAs{1000, false};
    // What the volume has free, as the run asks before it makes a copy.
    std::uint64_t freeBytes = ~0ull;

    // Where the run's reports go, if into the tree.
    std::string reportsFile;
    // Copies that another run is writing.
    std::set<std::string> heldByAnotherRun;

    // The journals open, by their folder: each is locked while it is.
    std::set<std::string> openJournals;

    // The scripts a copy took the place of, in turn.
    std::vector<std::string> replaced;

    // Everything printed, and how much of it had been printed at each flush.
    std::string printed;
    std::vector<std::size_t> flushedAt;

    // The operation that fails ("openScript", "writeCopy", ...), and on which
    // of its calls, counting from 1.
    std::string failing;
    int failingCall = 1;
    // Operations that fail on every call, with the system's reason.
    std::map<std::string, std::string> refusing;
    // The operation before whose given call the run is interrupted (Ctrl-C).
    std::string interruptedAt;
    int interruptedAtCall = 1;
    // Done just before every call of an operation, as another program might.
    std::map<std::string, std::function<void()>> meanwhile;
    std::map<std::string, int> calls;

    // Scripts and copies open, by their path.
    std::multiset<std::string> openFiles;
    // The copies whose lock is held, and those removed or renamed after
    // their lock was released, which another run could have taken up.
    std::set<std::string> locked;
    std::vector<std::string> unlockedSteps;

    void addFile(const std::string& path, const std::string& bytes);
    // Gives the file at `existing` the further name `name`, as a hard link
    // does.
    void addSecondName(const std::string& existing, const std::string& name);

    std::uint32_t attributes(const std::string& path) override;
    std::unique_ptr<platform::HeldFolder> holdFolder(const std::string& path,
                                                     std::string& error) override;
    bool listFolder(const std::string& folder, std::vector<platform::DirectoryEntry>& entries,
                    std::string& error) override;
    bool identity(const std::string& path, platform::FileIdentity& identity) override;
    // A real place starts at the tree's root, written as the separator:
    // "mod" is "/mod", so that places compare as a system's do.
    bool realPath(const std::string& path, std::string& real, std::string& error) override;
    std::unique_ptr<platform::ScriptFile> openScript(const std::string& path,
                                                     platform::FileMetadata& metadata,
                                                     std::string& error) override;
    std::unique_ptr<platform::ScriptCopy>
    createCopy(const std::string& path, std::uint64_t expectedSize, std::string& error) override;
    bool checkUnchanged(const std::string& path, const platform::FileMetadata& opened,
                        std::string& error) override;
    // A journal is the folder "<root>/.tessam" of the tree, made with its
    // .gitignore and lock; a kept file is a file in it.
    bool freeSpace(const std::string&, std::uint64_t& bytes) override {
        bytes = freeBytes;
        return true;
    }
    std::unique_ptr<platform::JournalFolder> openJournal(const std::string& root,
                                                         platform::JournalOpening opening,
                                                         std::string& error) override;
    platform::Restoring restoreKept(platform::JournalFolder& journal, const std::string& kept,
                                    const std::string& script, const platform::ContentSum& written,
                                    std::string& error) override;
    bool readSymbolicLink(const std::string& path, std::string& target) override;
    bool lookUp(const std::string& path, bool followLinks, platform::EntryStatus& status,
                std::string& error) override;
    bool mayAccess(const std::string& path, unsigned access, std::string& error) override;
    platform::Caller caller() override;

    void print(std::string_view text) override;
    void flush() override;

    int status() const override { return interruption_; }
    // A later process over the same tree, not interrupted.
    void startAgain() {
        interruption_ = 0;
        interruptedAt.clear();
    }

    // Counts a call of `operation`, does what is to happen meanwhile, and
    // tells whether it is the one that fails, with its reason.
    bool fails(const std::string& operation, std::string& error);
    // What `path` leads to, links followed.
    std::string resolved(const std::string& path) const;
    // The tree's root (the empty path), or one of `folders`.
    bool isFolder(const std::string& entry) const;
    std::uint32_t ownerOf(const std::string& path) const;
    // The volume of an entry, links followed: 0 for the tree's own, or one
    // more than the place in `mountPoints` of the nearest above it.
    std::uint64_t volumeOf(const std::string& path) const;
    // How many names the file at `path` has.
    std::uint64_t linksOf(const std::string& path) const;
    // The name `path` goes: its file, if it had others, has one fewer.
    void nameGone(const std::string& path);
    void noteLockHeld(const std::string& copy);
    // Why the system would refuse to remove or rename the entry `path`
    // away from its folder, or empty when it would not.
    std::string refusalToUnlink(const std::string& path) const;

private:
    int interruption_ = 0;
    std::uint64_t nextFileNumber_ = 1;
};

// The reason an injected failure gives.
std::string injectedFailure(const std::string& operation);

// A run over `tree` that keeps no account.
struct MemoryRun {
    MemoryFileSystem& tree;
    NoAccount noAccount;
    Run run() { return {tree, tree, noAccount, tree}; }
};

} // namespace tessam::testing
