#pragma once

// The copy a script is rewritten into, on POSIX: created with its lock and
// given the script's permissions (copy_file_posix.cpp), then put in the
// script's place, its old file kept in the journal or not, and checked
// there (publish_copy_posix.cpp).

#include "platform/disk_file_system.h"
#include "platform/open_folder_posix.h"
#include "platform/posix_support.h"
#include "platform/written_copy.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace tessam::platform {

// What stands at the copy's name `place` now, as the answer to whether it
// is the copy `copy` describes; `code` the reason where that cannot be told.
AtName whatStandsAt(const PlaceInFolder& place, const struct stat& copy, int& code);

// Why a copy that no longer stands at its name failed, or why that could
// not be told.
std::string notAtNameText(const std::string& path, AtName found, int code);

class PosixCopy final : public WrittenCopy {
public:
    PosixCopy(posix::OwnedDescriptor lock, posix::OwnedDescriptor descriptor,
              const std::string& path, PlaceInFolder place, std::uint64_t expectedSize,
              bool mapWindows, const struct stat& created, DiskFileSystem& files);

    bool applyMetadata(const FileMetadata& metadata, std::string& error) override;
    bool remove(std::string& error) override;
    bool replace(const std::string& script, std::string& error) override;
    Keeping replaceKeeping(const std::string& script, JournalFolder& journal,
                           const std::string& kept, const FileMetadata& opened,
                           const ContentSum& read, std::string& error) override;

private:
    // Where a script's old file is kept: the script, and its name in the
    // journal.
    struct Kept {
        PlaceInFolder script;
        std::shared_ptr<const OpenFolder> journal;
        std::string name;
        std::string path;
        int journalFolder() const { return journal->descriptor.get(); }
    };

    // How the step that kept the old file went: by an exchange, by a hard
    // link, not at all (nothing changed, the copy beside the script), or
    // failed.
    enum class Step { exchanged, linked, none, failed };

    // Whether the copy still stands at its name: the one file a step may
    // publish.
    bool atItsName(std::string& error) const;
    Step keepStep(const Kept& into, std::string& error);
    Keeping checkKept(const Kept& into, bool linked, const FileMetadata& opened,
                      const ContentSum& read, std::string& error);
    bool publishedWhole(const PlaceInFolder& script, std::string& error);
    bool moveBack(const PlaceInFolder& beside, std::string& error);

    bool closeFile(std::string& error) override;
    bool keepModeAfterCut(std::string& error) override;
    std::optional<std::intptr_t> readableAfterClose() const override;
    std::intptr_t ownHandle() const override { return descriptor_.get(); }
    bool failed(int code, std::string& error) const;

    // Declared first, so that it is released last: the copy is closed, and
    // its close checked, before it takes the script's place, and the lock
    // must outlast that.
    posix::OwnedDescriptor lock_;
    posix::OwnedDescriptor descriptor_;
    // Keeps the folder it is made in held for as long as it is.
    PlaceInFolder place_;
    struct stat created_;
    // As the copy was created; the mode as it stands, ~0 when unknown.
    std::uint32_t mode_;
    // Taken out of its place after it was published, or left where another
    // program put a file of its own: nothing of it is left to remove.
    bool gone_ = false;
    DiskFileSystem& files_;
};

} // namespace tessam::platform
