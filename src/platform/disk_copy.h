#pragma once

// The copy a script is rewritten into on a disk, the one ScriptCopy of a
// real run. Its steps are written once (disk_copy.cpp); the few each
// platform takes its own way are defined in disk_copy_posix.cpp and
// disk_copy_win32.cpp.
//
// The life of a copy, as updateFile takes it through:
//
//   open       created, or a leftover emptied; its lock held; being written
//   closed     complete and closed; still only a file beside the script
//   committed  it has taken the script's place
//   kept       finished beside a read-only script, left there for the user
//   gone       removed, or given up; its lock released
//
// open -> closed -> committed is an update. A new copy is made for its owner
// alone (O_EXCL, mode 600) and given the script's mode (applyMetadata) only
// once written. A leftover is taken up only when the file opened at the
// copy's name is a regular file with one name that belongs to the running
// user, as its own descriptor or handle shows, and only once locked is a
// byte of it truncated or written: on POSIX by an flock on a second
// descriptor, on Windows by a lock on one byte far past any script's end
// through the copy's own handle. That handle, opened first and kept to the
// end, is opened for deletion and shares it with no one, so no other program
// can rename or remove the copy; the copy is read back, renamed
// (FileRenameInfo) and removed through it, and written through a second
// handle, closed before the rename. The bytes go through mapped views or at
// an offset (copy_writer.h); the close releases the last view and truncates
// the copy to its length, and a full disk may show only then.
//
// Between closed and committed the script is checked unchanged and the copy
// read back and held against a hash of what was written (checkWritten), so
// that a copy another program truncated or wrote into never takes the
// script's place; and the copy is renamed or removed only while the file at
// its name is still the one created ("its copy <copy> was replaced by
// another program", "... was removed by another program" otherwise). Where
// the script's old file is kept (replaceKeeping), on POSIX the copy is moved
// into the journal and exchanged there with the script (RENAME_EXCHANGE),
// or, where the file system has none, the script gets a hard link in the
// journal and the copy is renamed over it; on Windows the hard link, then
// the rename through the copy's own handle. Once the step is made, the
// script's name is checked to lead to the copy, the copy read back, and the
// kept file held against what was read (identity, size, time and the hash
// of its bytes; a script that was a link is kept as that link); on a
// mismatch the kept file is put back. No rename frees a file's blocks.
//
// Any failure goes to gone: the copy is closed if it was open, removed
// unless it was committed or kept (a removal that fails is named in the
// failure line), and only then is its lock released. So another run never
// finds a copy that this one is still writing or removing: it is refused
// with "another run is updating it", never interleaved.

#include "platform/copy_writer.h"
#include "platform/disk_file.h"
#include "platform/file_system.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tessam::platform {

// What stands at `place` (`path`) now, as the answer to whether it is the
// file `copy`; `why` the system's words where that cannot be told.
AtName whatStandsAt(const PlaceInFolder& place, const std::string& path, const FileIdentity& copy,
                    std::string* why = nullptr);
// Whether the copy `copy` still stands at its name, the one file a step may
// publish; otherwise what does (`found`) and why not (`error`).
bool standsAtItsName(const PlaceInFolder& place, const std::string& path, const FileIdentity& copy,
                     AtName& found, std::string& error);

// The copy as createCopy opened it.
struct OpenedCopy {
    // Declared first, to be released last: the handle held to the end, which
    // holds the lock (on POSIX a second descriptor, none where the file
    // system has no such locks; on Windows the copy's own handle).
    OwnedFile held;
    // Written and mapped through, and closed by the copy's close.
    OwnedFile written;
    // Where its name is now; holding the folder keeps it held.
    PlaceInFolder place;
    disk::FileStatus created;
    // On POSIX the mode as it stands, ~0 when unknown.
    std::uint32_t mode = 0;
};

class DiskCopy final : public ScriptCopy {
public:
    // `mapViews` as for CopyWriter.
    DiskCopy(DiskFileSystem& files, std::string path, OpenedCopy file, std::uint64_t expectedSize,
             bool mapViews);

    bool write(const char* data, std::size_t size, std::string& error) override {
        return writer_->write(data, size, error);
    }
    bool applyMetadata(const FileMetadata& metadata, std::string& error) override;
    bool close(std::string& error) override;
    bool checkWritten(std::string& error) override;
    bool remove(std::string& error) override;
    bool replace(const std::string& script, std::string& error) override;
    ContentSum written() const override { return written_; }
    Keeping replaceKeeping(const std::string& script, JournalFolder& journal,
                           const std::string& kept, const FileMetadata& opened,
                           const ContentSum& read, std::string& error) override;

private:
    // How the step that kept the script's old file went: by an exchange, by
    // a hard link, not at all (nothing changed, the copy still beside the
    // script, and the reason in `error`), or failed.
    enum class KeepStep { exchanged, linked, none, failed };

    // Where the script's old file is kept: `name` in `journal`.
    struct Kept {
        const DiskJournal& journal;
        const std::string& name;
        std::string path;
    };

    std::optional<disk::File> readableAfterClose() const;
    bool atItsName(std::string& error) const;
    AtName atScript(const std::string& script) const;
    // Whether the script's name, once the copy took it, leads to this copy
    // holding what was written: another program may have saved onto the
    // name, or written into the copy, just before or after the step.
    bool publishedWhole(const std::string& script, std::string& error);
    // The same read back; true where no handle of it is held any more.
    bool stillHoldsWhatWasWritten(std::string& error);
    Keeping checkKept(const std::string& script, const Kept& into, KeepStep step,
                      const FileMetadata& opened, const ContentSum& read, std::string& error);
    // Whether the file kept is the script as `opened` describes it, holding
    // `read`; true where that cannot be told.
    bool keptAsRead(const Kept& into, const FileMetadata& opened, const ContentSum& read) const;

    // Each platform's own. A system takes the set-user-ID and set-group-ID
    // bits off a file truncated by a user who is not privileged; they are
    // given back.
    bool keepModeAfterTruncate(std::string& error);
    // Unless another program removed the copy or put a file of its own at
    // its name: what stands there then is not this run's.
    bool removeFromItsName(std::string& error);
    // What takes the script's place is the file that was written and read
    // back, never one another program put at the copy's name.
    bool renameOver(const std::string& script, std::string& error);
    // Keeps the script's old file as `into` and puts the copy in its place,
    // in one step.
    KeepStep keepOldFile(const std::string& script, const Kept& into, std::string& error);
    // Puts the old file kept by `step` back over the copy; `why` is the
    // system's reason where it cannot.
    bool putKeptBack(const std::string& script, const Kept& into, KeepStep step, std::string& why);

    // Declared first, so that it is released last: the copy's views go
    // before its file is closed, and its lock after.
    OpenedCopy file_;
    DiskFileSystem& files_;
    std::string path_;
    // Released by a close that fails, before the copy's file is closed;
    // kept by one that succeeds, for the read back.
    std::optional<CopyWriter> writer_;
    // What it holds was checked before its close.
    bool checked_ = false;
    // Kept past the writer, which a failed close releases.
    ContentSum written_;
    // Published, or taken back out after it was, or left where another
    // program put a file of its own: nothing of it is left to remove.
    bool gone_ = false;
};

} // namespace tessam::platform
