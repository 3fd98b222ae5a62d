#pragma once

// A file system that writes nothing, over the one it is given: the folder
// walk, the script and the checks before a replacement are the one it wraps;
// a copy is never made, and each of its steps answers, from checks that only
// look, whether the real one would fail and why. Failures that only writing
// shows (a full disk) are not foreseen; a journal on another volume than a
// script's folder, which can keep nothing of it, is. A copy the run would
// have removed, or put in its script's place, is gone from the tree it shows
// from then on, and a file that the run would have taken one of its names
// from shows that many links fewer under each name left. Once the run has
// replaced a script, the copy of a later pass over it is made afresh, where
// whatever stood at the copy's path before is gone, and each of its steps
// succeeds as it did the first time.

#include "platform/file_system.h"
#include "preview/preview_account.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessam {

class DryFileSystem final : public platform::FileSystem {
public:
    // `account` tells which scripts the run would have replaced; it is
    // first asked once a copy is made, so it may be made after this.
    DryFileSystem(platform::FileSystem& wrapped, const PreviewAccount& account)
        : wrapped_(wrapped), account_(account) {}

    // What a dry run changes.

    // Checks what creating the copy would meet, and gives a copy whose steps
    // check in turn.
    std::unique_ptr<platform::ScriptCopy>
    createCopy(const std::string& path, std::uint64_t expectedSize, std::string& error) override;
    bool lookUp(const std::string& path, bool followLinks, platform::EntryStatus& status,
                std::string& error) override;
    // A journal that exists is only looked at, and none is made, nor its
    // lock: what would be kept is written nowhere.
    std::unique_ptr<platform::JournalFolder> openJournal(const std::string& root,
                                                         platform::JournalOpening opening,
                                                         std::string& error) override;
    platform::Restoring restoreKept(platform::JournalFolder& journal, const std::string& kept,
                                    const std::string& script, const platform::ContentSum& written,
                                    std::string& error) override;

    // What it looks at as the file system it wraps shows it.

    std::uint32_t attributes(const std::string& path) override;
    std::unique_ptr<platform::HeldFolder> holdFolder(const std::string& path,
                                                     std::string& error) override;
    bool listFolder(const std::string& folder, std::vector<platform::DirectoryEntry>& entries,
                    std::string& error) override;
    bool identity(const std::string& path, platform::FileIdentity& identity) override;
    bool realPath(const std::string& path, std::string& real, std::string& error) override;
    std::unique_ptr<platform::ScriptFile> openScript(const std::string& path,
                                                     platform::FileMetadata& metadata,
                                                     std::string& error) override;
    bool checkUnchanged(const std::string& path, const platform::FileMetadata& opened,
                        std::string& error) override;
    bool freeSpace(const std::string& path, std::uint64_t& bytes) override;
    bool readSymbolicLink(const std::string& path, std::string& target) override;
    bool mayAccess(const std::string& path, unsigned access, std::string& error) override;
    platform::Caller caller() override;

    // The run would have removed the copy at `path`.
    void noteRemoved(const std::string& path);
    // The run would have renamed the copy at `copy` over `script`: the file
    // that `script` named loses that name, the copy's file only moves.
    void noteReplaced(const std::string& copy, const std::string& script);
    // The same with the file `script` named kept in a journal, by a name of
    // its own there: it loses no name.
    void noteReplacedKeeping(const std::string& copy);

private:
    using FileKey = std::pair<std::uint64_t, std::uint64_t>;

    // How many of its names the run would have taken from the file that
    // `path` names, links followed.
    std::uint64_t namesTakenFrom(const std::string& path);

    platform::FileSystem& wrapped_;
    const PreviewAccount& account_;
    std::set<std::string> gone_;
    // The names the run would have taken away, and how many each file has
    // lost. The wrapped tree stays as the run found it, so which file a name
    // stood for is asked of it only once a file of more than one name is
    // looked at: most trees have none, and their preview asks nothing more.
    std::vector<std::string> namesTaken_;
    std::map<FileKey, std::uint64_t> takenFromFile_;
};

} // namespace tessam
