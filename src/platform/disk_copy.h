#pragma once

// The copy a script is rewritten into on a disk, the one ScriptCopy of a
// real run: its steps written once (disk_copy.cpp), the few each platform
// takes its own way in disk_copy_posix.cpp and disk_copy_win32.cpp.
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
// alone (O_EXCL, mode 600) and given the script's mode (applyMetadata) once
// written. A leftover is taken up only when the file opened at the copy's
// name is a regular file with one name, the running user's, as its own
// descriptor or handle shows, and is truncated or written only once locked:
// on POSIX by an flock on a second descriptor, on Windows by a lock on one
// byte far past any script's end through the copy's own handle. That
// handle, opened first for deletion shared with no one and kept to the end,
// lets no other program rename or remove the copy; the copy is read back,
// renamed (FileRenameInfo) and removed through it, and written through a
// second handle, closed before the rename. The bytes go through mapped
// views or at an offset (copy_writer.h); the close releases the last view
// and truncates the copy to its length, and a full disk may show only then.
//
// Between closed and committed the script is checked unchanged and the copy
// read back and held against a hash of what was written (checkWritten): a
// copy another program truncated or wrote into never takes the script's
// place. The copy is renamed or removed only while the file at its name is
// the one created ("its copy <copy> was replaced by another program", "...
// was removed by another program" otherwise). Where the old file is kept
// (replaceKeeping), POSIX moves the copy into the journal and exchanges it
// there with the script (RENAME_EXCHANGE), or, without an exchange, gives
// the script a hard link in the journal and renames the copy over it;
// Windows makes the hard link, then renames through the copy's own handle.
// Then the script's name must lead to the copy, the copy read back must
// hold what was written, and the kept file must be the script as read
// (identity, size, time and hash; a script that was a link kept as that
// link); otherwise the kept file is put back. No rename frees a file's
// blocks.
//
// Any failure goes to gone: the copy is closed if open, removed unless
// committed or kept (a removal that fails is named in the failure line), and
// only then is its lock released. So another run never finds a copy that
// this one is still writing or removing: it is refused with "another run is
// updating it", never interleaved.

#include "platform/copy_writer.h"
#include "platform/disk_file.h"
#include "platform/file_system.h"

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
    // Released last, after the close: the handle that holds the lock (on
    // POSIX a second descriptor, none where the file system has no such
    // locks; on Windows the copy's own handle).
    OwnedFile held;
    OwnedFile written;
    // Where its name is now.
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

    // Where the script's old file is kept, in the journal's folder.
    struct Kept {
        PlaceInFolder place;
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
    // Never what another program put at the copy's name, nor, renamed, what
    // was not written and read back.
    bool removeFromItsName(std::string& error);
    bool renameOver(const std::string& script, std::string& error);
    // Keeps the script's old file as `into` and puts the copy in its place,
    // in one step.
    KeepStep keepOldFile(const std::string& script, const Kept& into, std::string& error);
    // Puts the old file kept by `step` back over the copy; `why` is the
    // system's reason where it cannot.
    bool putKeptBack(const std::string& script, const Kept& into, KeepStep step, std::string& why);

    // Released last: the views go before the copy's file, its lock after.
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
