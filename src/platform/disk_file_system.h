#pragma once

// The file system of a real run: its logic written once where both
// platforms share it, over the few calls each makes its own way
// (disk_file.h).

#include "platform/file_system.h"
#include "platform/standard_streams.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessam::platform {

// A folder held open for the walk (open_folder_*.h).
struct OpenFolder;

// Where a name is reached: through the held folder it lies in, by its name
// there, or (where it lies in none) by its whole path from the current
// folder. Holding the folder keeps it open while the name is in use.
struct PlaceInFolder {
    std::shared_ptr<const OpenFolder> folder;
    std::string name;
};

class DiskFileSystem final : public FileSystem {
public:
    explicit DiskFileSystem(const ReportFiles& reportFiles) : reportFiles_(reportFiles) {}

    std::unique_ptr<HeldFolder> holdFolder(const std::string& path, std::string& error) override;
    std::uint32_t attributes(const std::string& path) override;
    bool listFolder(const std::string& folder, std::vector<DirectoryEntry>& entries,
                    std::string& error) override;
    bool identity(const std::string& path, FileIdentity& identity) override;
    bool realPath(const std::string& path, std::string& real, std::string& error) override;
    std::unique_ptr<ScriptFile> openScript(const std::string& path, FileMetadata& metadata,
                                           std::string& error) override;
    std::unique_ptr<ScriptCopy> createCopy(const std::string& path, std::uint64_t expectedSize,
                                           std::string& error) override;
    bool checkUnchanged(const std::string& path, const FileMetadata& opened,
                        std::string& error) override;
    bool freeSpace(const std::string& path, std::uint64_t& bytes) override;
    std::unique_ptr<JournalFolder> openJournal(const std::string& root, JournalOpening opening,
                                               std::string& error) override;
    Restoring restoreKept(JournalFolder& journal, const std::string& kept,
                          const std::string& script, const ContentSum& written,
                          std::string& error) override;
    bool readSymbolicLink(const std::string& path, std::string& target) override;
    bool lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                std::string& error) override;
    bool mayAccess(const std::string& path, unsigned access, std::string& error) override;
    Caller caller() override;

    // The held folders, innermost last, as their holds add and take them.
    void addHeld(const std::string& path, std::shared_ptr<const OpenFolder> folder);
    void removeHeld(const OpenFolder* folder);
    // How `path` is reached (PlaceInFolder).
    PlaceInFolder placeOf(const std::string& path) const;
    // The held folder that `path` names itself; null when it is not held.
    std::shared_ptr<const OpenFolder> heldAt(const std::string& path) const;

private:
    // Whether a copy on this volume may be written through mapped views; a
    // file system's answer holds for the whole run.
    bool viewsHoldOn(std::uint64_t volume, std::intptr_t copy);

    // A script that is one of these is the run's own log, never a script.
    ReportFiles reportFiles_;
    std::map<std::uint64_t, bool> viewsHold_;
    struct HeldPlace {
        std::string path;
        std::shared_ptr<const OpenFolder> folder;
    };
    std::vector<HeldPlace> held_;
    // The descriptors open as the walk held its first folder, where the
    // limit is low enough for them to matter.
    std::optional<std::size_t> openAtStart_;
};

// What stands at a copy's name now, as the answer to whether it is the
// copy: a copy is only ever renamed, or removed, under the name it was made
// with.
enum class AtName { copy, otherFile, nothing, unknown };

// The text of a copy found after its creation to be no longer the file this
// run made: another program put a file of its own at its name (`otherFile`)
// or removed it (`nothing`).
std::string takenAwayText(const std::string& path, AtName found);

} // namespace tessam::platform
