#include "platform/deferred_release.h"

#include <windows.h>

namespace tessam::platform {

// Windows lets go of a deleted file's space without making the caller wait
// for the disk, so a handle goes at once; nor does it limit a process's
// handles to a number as low as a POSIX descriptor limit can be.
struct DeferredRelease::Worker {};

DeferredRelease::DeferredRelease() = default;
DeferredRelease::~DeferredRelease() = default;

void DeferredRelease::release(std::intptr_t handle) {
    ::CloseHandle(reinterpret_cast<HANDLE>(handle));
}

} // namespace tessam::platform
