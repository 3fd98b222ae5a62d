#pragma once

// A file system that writes nothing, over the one it is given: the folder
// walk, the script and the checks before a replacement are the one it wraps;
// a copy is never made, and each of its steps answers, from checks that
// only look, whether the real one would fail and why. Failures that only
// writing shows (a full disk) are not foreseen.

#include "platform/forwarding_file_system.h"

namespace tessam::platform {

class DryFileSystem final : public ForwardingFileSystem {
public:
    explicit DryFileSystem(FileSystem& wrapped) : ForwardingFileSystem(wrapped) {}

    // Checks what creating the copy would meet, and gives a copy whose steps
    // check in turn.
    std::unique_ptr<ScriptCopy> createCopy(const std::string& path, std::uint64_t expectedSize,
                                           std::string& error) override;
};

} // namespace tessam::platform
