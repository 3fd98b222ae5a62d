#pragma once

// Lets go of the files that copies replaced on a thread of its own. Where a
// replaced script had no other name, the file goes with its last reference,
// and the system frees its blocks then: on a disk that is told of every
// block freed, that is a wait for the disk for each script. Held by a
// reference of the run's own across the rename, the old file goes while the
// run is already at the next script. Nothing the run reports or checks
// depends on when it goes.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tessam::platform {

// What a script being updated holds at once: the script, its copy, the
// copy's lock and the reference to the file it replaces.
inline constexpr std::size_t descriptorsForAScript = 4;

class DeferredRelease {
public:
    DeferredRelease();
    // Returns once everything handed over has been let go of.
    ~DeferredRelease();
    DeferredRelease(const DeferredRelease&) = delete;
    DeferredRelease& operator=(const DeferredRelease&) = delete;

    // Takes over `handle`, a descriptor or handle of the platform's, and
    // closes it soon after, or here and now where the descriptor limit
    // leaves it no room to wait.
    void release(std::intptr_t handle);
    // How many may be waiting at any moment: descriptors the rest of the
    // run may not count on.
    std::size_t mostWaiting() const { return mostPending_; }

private:
    struct Worker;
    // How many may wait at once, from the descriptor limit read as the run
    // begins; none where the limit leaves no room, and each goes at once.
    std::size_t mostPending_ = 0;
    // Started with the first release: a run that replaces nothing (a
    // preview) has no thread.
    std::unique_ptr<Worker> worker_;
};

} // namespace tessam::platform
