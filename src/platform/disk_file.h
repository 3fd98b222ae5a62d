#pragma once

// What each platform does its own way under the disk code written once
// over it. A name is given both ways, as the held folder it lies in with its
// name there, and as its whole path: POSIX reaches it through the folder,
// Windows by the path.

#ifdef _WIN32
#include "platform/open_folder_win32.h"
#else
#include "platform/open_folder_posix.h"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessam::platform {

class DiskJournal;

namespace disk {

// A file as the platform has it open: a descriptor, a handle.
using File = OwnedFile::Value;

// Why a call failed: the system's words, and whether nothing stood at the
// name, or a link (or, where a folder was wanted, a file) stood where none
// may.
struct Failure {
    std::string text;
    bool missing = false;
    bool link = false;
};

// What a file or folder is, as the checks of a script and of a kept file
// compare it. Windows gives no permission bits, owner or group: a copy
// takes none of its own there.
struct FileStatus : FileMetadata {
    EntryKind kind = EntryKind::other;
    std::uint64_t links = 0;
    // A folder whose entries only their owners (or the folder's) may remove.
    bool sticky = false;
};

enum class Access {
    // Read through a link at its name; on Windows shared with every program.
    script,
    // A file of the journal, or what stands at a script's name: not a link.
    ownFile,
    // A record, written at its end; made when absent.
    append,
    // Made here, never one that stood there before.
    newFile,
    // A journal's lock, made when absent.
    lock,
    // A journal's lock where it stands, never made.
    existingLock,
};

// disk_file_*.cpp: files.
OwnedFile open(const PlaceInFolder& place, const std::string& path, Access access,
               Failure& failure);
bool statusOf(File file, FileStatus& status, std::string& error);
bool statusAt(const PlaceInFolder& place, const std::string& path, bool followLinks,
              FileStatus& status, Failure& failure);
// Up to `capacity` bytes from where the file stands; `count` 0 at its end.
bool readSome(File file, char* buffer, std::size_t capacity, std::size_t& count,
              std::string& error);
bool rewind(File file, std::string& error);
// All of `bytes`, handed to the system before it returns.
bool writeAll(File file, std::string_view bytes, std::string& error);
// The file's lock taken at once, or `busy` where another holds it.
bool tryLock(File file, bool& busy, std::string& error);
bool removeAt(const PlaceInFolder& place, const std::string& path, Failure& failure);
// Whether a script's name may be a link it is read through: on Windows the
// rights to make one are few users', and every script is a file of its own.
extern const bool scriptsMayBeLinks;

// tree_*.cpp: folders.
File fileOf(const OpenFolder& folder);
// The folder at `path` held for the walk; `throughLink` where a link stood
// at its name and was followed, or where that cannot be told.
std::shared_ptr<const OpenFolder> openHeld(const PlaceInFolder& place, const std::string& path,
                                           bool& throughLink, std::string& error);
// Where the folder held is, read from what is held.
bool realPathOf(const OpenFolder& folder, const std::string& path, std::string& real,
                std::string& error);
// The whole listing of the folder at `path`, held as `held` or not held.
bool listEntries(const OpenFolder* held, const std::string& path,
                 std::vector<DirectoryEntry>& entries, std::string& error);
// Whether the limit on open descriptors leaves room for `needed` more
// beside the `held` folders held; `atStart` keeps what was open before.
bool roomFor(std::size_t needed, std::size_t held, std::optional<std::size_t>& atStart,
             std::string& error);
// EntryStatus::frozen.
bool isFrozen(const PlaceInFolder& place, bool followLinks);

// journal_*.cpp: the journal.
bool makeFolder(const PlaceInFolder& place, const std::string& path, bool& made,
                std::string& error);
// What stands at `place` held, never through a link: `link` where the
// system refuses a link or a file there.
std::shared_ptr<const OpenFolder> openOwnFolder(const PlaceInFolder& place, const std::string& path,
                                                Failure& failure);
bool ownedByAnother(const OpenFolder& folder, const FileStatus& status);
// Puts the kept file back at the script's name in one step, over the file
// open as `current` (as `found`): restored, or changed where another
// program saved onto the name meanwhile.
Restoring putBack(const DiskJournal& journal, const std::string& kept, const PlaceInFolder& script,
                  const std::string& path, OwnedFile& current, const FileStatus& found,
                  std::string& error);
// Whether JournalFolder::removeSoon is worth a thread of its own.
extern const bool removalWaits;
// Runs `start`, which starts a thread, so that the thread takes no signal:
// an interruption reaches the run's own thread.
void withoutSignals(const std::function<void()>& start);

} // namespace disk
} // namespace tessam::platform
