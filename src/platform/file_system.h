#pragma once

// The file system as a run sees it: FileSystem acts on names (the walk,
// opening a script, creating its copy, the checks before the copy takes its
// place, what a preview looks at); ScriptFile and ScriptCopy are one open
// file each, owned by whoever opened it. The disk, the preview's dry run and
// the tests' in-memory tree each implement all of it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tessam::platform {

// Attribute words in the Windows encoding; the POSIX layer reports the same bits.
inline constexpr std::uint32_t invalidFileAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t fileAttributeDirectory = 0x10u;
inline constexpr std::uint32_t fileAttributeNormal = 0x80u;
// A link (or junction), as a listing marks one, the other bits saying what
// it leads to; attributes() follows a link and says nothing of it.
inline constexpr std::uint32_t fileAttributeReparsePoint = 0x400u;

struct DirectoryEntry {
    std::string name;
    std::uint32_t attributes = 0;
};

// What makes a file or folder the same one, whatever path reaches it.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// No file has this identity: where no report file is.
inline constexpr FileIdentity noFileIdentity{~0ull, ~0ull};

// A script as it was opened: what its copy must carry over, and what tells
// whether it was changed meanwhile.
struct FileMetadata {
    bool readOnly = false;
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // The file is where this run's own reports go (standard output or error).
    bool receivesReports = false;
    FileIdentity identity;
    // What stands at the script's name: the link it was read through, if
    // any, or else the file.
    FileIdentity atName;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    // Any program may set the modification time back after an edit in place
    // that keeps the size; the change time moves with the edit too (and with
    // a hard link or new permissions), and on POSIX only the system sets it
    // (on Windows a program allowed to write the attributes can).
    std::int64_t changed = 0;
};

enum class EntryKind { missing, regularFile, folder, link, other };

// How an entry stands, as far as the checks of a dry run need to know.
struct EntryStatus {
    EntryKind kind = EntryKind::missing;
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
    bool readOnly = false;
    // A folder whose entries only their owners (or the folder's) may remove.
    bool sticky = false;
    // Immutable or append-only: it may not be emptied, removed or replaced.
    bool frozen = false;
};

// What a process may do to an entry, for FileSystem::mayAccess.
inline constexpr unsigned accessRead = 1;
inline constexpr unsigned accessWrite = 2;
inline constexpr unsigned accessEnter = 4;

// Who the run acts as; a privileged caller may change any file's
// permissions and replace any file.
struct Caller {
    std::uint32_t user = 0;
    bool privileged = false;
};

// The platform's words, after the copy's name, for a volume that is full.
std::string diskFullText();

// Operations that can fail return false with the reason in `error`, in the
// words of settings/texts.h or the system's; a copy's step names the copy.

// A file's length and hash (ContentHash): what a run read from a script, or
// wrote into its copy.
struct ContentSum {
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    bool operator==(const ContentSum&) const = default;
};

// Why a journal is opened. A dry run only looks: it makes nothing, and
// takes the lock only where its file stands, so that it still waits for a
// run that holds it and reads its records whole. A run or an undo uses the
// journal, its lock made where absent (a run killed before its lock was
// made, or a folder made by hand, leaves none).
enum class JournalOpening {
    look,
    use,
    // Used, the folder made where absent.
    make,
};

// The journal folder of one root (a target named, or the folder of a script
// named), held and locked while it lives: another run or undo of the root
// waits for the lock. Never a link, always the running user's own; its files
// are named by their names in it alone.
class JournalFolder {
public:
    virtual ~JournalFolder() = default;
    // Its path, as reports name it ("mod/.tessam").
    virtual const std::string& path() const = 0;
    virtual bool list(std::vector<std::string>& names, std::string& error) = 0;
    // A file of the journal read whole (a record: small).
    virtual bool read(const std::string& name, std::string& bytes, std::string& error) = 0;
    // Adds `bytes` at the end of the file `name`, made when absent, and has
    // them on the disk before it returns.
    virtual bool append(const std::string& name, std::string_view bytes, std::string& error) = 0;
    virtual bool remove(const std::string& name, std::string& error) = 0;
    // Removes the file `name` soon, on a thread of its own where there is
    // one (freeing a file's blocks is a wait on some disks), at the latest
    // before the journal is released; what cannot be removed stays, for a
    // later run to find.
    virtual void removeSoon(const std::string& name) = 0;
};

// How a copy took its script's place with the script's old file kept.
enum class Keeping {
    // The old file is in the journal, the copy at the script's name, both
    // checked afterwards.
    kept,
    // Nothing could be kept in one step: the copy took the script's place
    // as without a journal; `error` says why.
    notKept,
    // The update failed (`error`); the script's name leads to what it did
    // before, or, where another program saved onto it after the step, to
    // that program's file, with the old file kept in the journal.
    failed,
    failedOldKept,
};

// What putting a kept file back met.
enum class Restoring { restored, changed, gone, failed };

// A script open for reading; closed when it goes.
class ScriptFile {
public:
    virtual ~ScriptFile() = default;
    // Reads up to `capacity` bytes; `count` is 0 at the end of the file.
    virtual bool read(char* buffer, std::size_t capacity, std::size_t& count,
                      std::string& error) = 0;
    // The next read begins at the start of the file again.
    virtual bool rewind(std::string& error) = 0;
};

// The copy a script is rewritten into, beside it, held against a second run
// from its creation. When it goes it is closed if still open, and only then
// is its lock released: it is removed, or takes the script's place, while no
// other run can take it up. The disk's copy, and its life: disk_copy.h.
class ScriptCopy {
public:
    virtual ~ScriptCopy() = default;
    // Writes all `size` bytes, handed to the system before it returns: every
    // reader finds them in the file.
    virtual bool write(const char* data, std::size_t size, std::string& error) = 0;
    // Gives the open copy the permissions (and, where the process may, the
    // owner) of `metadata`.
    virtual bool applyMetadata(const FileMetadata& metadata, std::string& error) = 0;
    // A full disk may show only here. Called at most once.
    virtual bool close(std::string& error) = 0;
    // Whether the closed copy, read back, holds exactly what was written:
    // false, naming the copy, when another program truncated it or wrote
    // into it meanwhile.
    virtual bool checkWritten(std::string& error) = 0;
    virtual bool remove(std::string& error) = 0;
    // Puts the closed copy in the place of `script` in one step: at every
    // moment `script` names either the old file or the new one.
    virtual bool replace(const std::string& script, std::string& error) = 0;
    virtual ContentSum written() const = 0;
    // As replace, with the script's old file kept in `journal` as `kept` in
    // the same step, its bytes not copied. Then checks that the script's
    // name leads to this copy, holding what was written, and the kept file
    // is the one `opened` describes, holding `read`: where either was changed
    // meanwhile, the copy is taken back out and the kept file (with an edit
    // made to it) put back.
    virtual Keeping replaceKeeping(const std::string& script, JournalFolder& journal,
                                   const std::string& kept, const FileMetadata& opened,
                                   const ContentSum& read, std::string& error) = 0;
};

// A folder the walk is in, held open from when it is found until the walk
// leaves it. Its entries are listed, its scripts opened and their copies
// made, checked, renamed and removed through the folder held, never by its
// path again: a folder on the way renamed, or swapped for a link, meanwhile
// cannot take the run elsewhere. Released when it goes.
class HeldFolder {
public:
    virtual ~HeldFolder() = default;
    // Whether where it lies must be checked before the walk goes in: a link
    // (or junction) at its name was followed, or the platform cannot tell.
    virtual bool mayLeadElsewhere() const = 0;
    // Both read from the folder held, not looked up again by its path.
    virtual bool identity(FileIdentity& identity) = 0;
    virtual bool realPath(std::string& real, std::string& error) = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The attribute word of a path, links followed; invalidFileAttributes
    // when it cannot be read.
    virtual std::uint32_t attributes(const std::string& path) = 0;
    // Holds the folder at `path` (HeldFolder): one inside a held folder is
    // opened through it by its name alone, a link at that name not followed
    // unless it is one; a target by its path, as named. Null, with the
    // reason, when it cannot be held, the descriptor limit included: a folder
    // the run could hold but not then update a script in is not entered.
    virtual std::unique_ptr<HeldFolder> holdFolder(const std::string& path, std::string& error) = 0;
    // The whole listing of a folder, in the platform's order, with "." and
    // ".." where it lists them and links marked fileAttributeReparsePoint;
    // false, with nothing in `entries`, when it cannot be listed.
    virtual bool listFolder(const std::string& folder, std::vector<DirectoryEntry>& entries,
                            std::string& error) = 0;
    // Links followed: the folder a link leads to is the one that tells where
    // a search has been.
    virtual bool identity(const std::string& path, FileIdentity& identity) = 0;
    // Where `path` really is: absolute, every link (or junction) followed,
    // no "." or ".." parts, as placeLiesWithin (paths.h) compares. A folder
    // link is entered only when this shows it leads inside a folder named.
    virtual bool realPath(const std::string& path, std::string& real, std::string& error) = 0;

    // Opens a regular file for reading; anything else (a folder, a pipe, a
    // device) is refused without blocking. Null on failure.
    virtual std::unique_ptr<ScriptFile> openScript(const std::string& path, FileMetadata& metadata,
                                                   std::string& error) = 0;
    // Creates the copy, or empties a regular file of that name that has no
    // other (hard link); anything else there is refused and left as it is,
    // and so is a copy another run is writing (heldByAnotherRun). A failure
    // names the copy. `expectedSize`, the script's, is the room it may take.
    virtual std::unique_ptr<ScriptCopy>
    createCopy(const std::string& path, std::uint64_t expectedSize, std::string& error) = 0;
    // Whether `path` still names the file that was opened, as it was then;
    // changedMeanwhile when not.
    virtual bool checkUnchanged(const std::string& path, const FileMetadata& opened,
                                std::string& error) = 0;

    // The bytes free for this process on the volume of the file `path`;
    // false where that cannot be told.
    virtual bool freeSpace(const std::string& path, std::uint64_t& bytes) = 0;

    // The journal of the root folder `root`, opened as `opening` asks; a
    // folder made has a .gitignore that keeps it out of a repository. Null
    // with the reason when it cannot be had; with none when absent and not
    // made.
    virtual std::unique_ptr<JournalFolder>
    openJournal(const std::string& root, JournalOpening opening, std::string& error) = 0;
    // Puts the file kept as `kept` in `journal` back in the place of `script`
    // in one step, if `script` still holds `written`; else `changed`, or
    // `gone` where nothing stands at its name, the kept file staying.
    virtual Restoring restoreKept(JournalFolder& journal, const std::string& kept,
                                  const std::string& script, const ContentSum& written,
                                  std::string& error) = 0;

    // What a dry run looks at; none of these changes anything.

    // The path a symbolic link at `path` holds, as written in the link;
    // false when `path` is no such link.
    virtual bool readSymbolicLink(const std::string& path, std::string& target) = 0;
    // How the entry at `path` stands; a missing one is no failure. False
    // when it cannot be told (a name too long, a folder on the way that is
    // not one).
    virtual bool lookUp(const std::string& path, bool followLinks, EntryStatus& status,
                        std::string& error) = 0;
    // Whether this process may do `access` (accessRead and so on) to `path`.
    virtual bool mayAccess(const std::string& path, unsigned access, std::string& error) = 0;
    virtual Caller caller() = 0;
};

// Whether anything stands at `path`, a link that leads nowhere included.
bool entryExists(FileSystem& files, const std::string& path);

} // namespace tessam::platform
