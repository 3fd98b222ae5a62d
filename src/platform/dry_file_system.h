#pragma once

// A file system that writes nothing, over the one it is given: the folder
// walk, the script and the checks before a replacement are the one it wraps;
// a copy is never made, and each of its steps answers, from checks that
// only look, whether the real one would fail and why. Failures that only
// writing shows (a full disk) are not foreseen. A copy the run would have
// removed, or put in its script's place, is gone from the tree it shows
// from then on, and a file that the run would have taken one of its names
// from shows that many links fewer under each name left.

#include "platform/forwarding_file_system.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessam::platform {

class DryFileSystem final : public ForwardingFileSystem {
public:
    explicit DryFileSystem(FileSystem& wrapped) : ForwardingFileSystem(wrapped) {}

    // Checks what creating the copy would meet, and gives a copy whose steps
    // check in turn.
    std::unique_ptr<ScriptCopy> createCopy(const std::string& path, std::uint64_t expectedSize,
                                           std::string& error) override;
    bool lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                std::string& error) override;
    // A journal that exists is read, and none is made: what would be kept
    // is written nowhere. One that the run could not make is refused as
    // the run would find it.
    std::unique_ptr<JournalFolder> openJournal(const std::string& root, bool create,
                                               std::string& error) override;
    Restoring restoreKept(JournalFolder& journal, const std::string& kept,
                          const std::string& script, const ContentSum& written,
                          std::string& error) override;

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

    std::set<std::string> gone_;
    // The names the run would have taken away, and how many each file has
    // lost. The wrapped tree stays as the run found it, so which file a name
    // stood for is asked of it only once a file of more than one name is
    // looked at: most trees have none, and their preview asks nothing more.
    std::vector<std::string> namesTaken_;
    std::map<FileKey, std::uint64_t> takenFromFile_;
};

} // namespace tessam::platform
