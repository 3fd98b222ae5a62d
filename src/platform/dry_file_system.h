#pragma once

// A file system that writes nothing, over the one it is given: the folder
// walk, the script and the checks before a replacement are the one it wraps;
// a copy is never made, and each of its steps answers, from checks that
// only look, whether the real one would fail and why. Failures that only
// writing shows (a full disk) are not foreseen. A copy the run would have
// removed, or put in its script's place, is gone from the tree it shows
// from then on.

#include "platform/forwarding_file_system.h"

#include <set>
#include <string>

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

    // The run would have removed, or renamed, the file at `path`.
    void noteGone(const std::string& path) { gone_.insert(path); }

private:
    std::set<std::string> gone_;
};

} // namespace tessam::platform
