#include "platform/deferred_release.h"

#include "platform/posix_support.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace tessam::platform {
namespace {

// As many as are waiting to be let go of at most where descriptors are
// plenty: a run that replaces scripts faster than the system frees them
// waits for it here.
constexpr std::size_t mostPending = 64;
// What the run holds besides the files waiting here: a script being
// updated, and the walk the folders it is in (each folder it goes into
// after these makes sure of the room it takes).
constexpr std::size_t heldForTheWalk = 8;

// How many replaced files may wait at once without taking a descriptor the
// run will need: under a low limit (`ulimit -n 16`) one or none, and where
// none may, each goes on the run's own thread as it is replaced.
std::size_t pendingWithinTheLimit() {
    const std::size_t soft = posix::lowDescriptorLimit();
    if (soft == 0) {
        return mostPending;
    }
    const std::size_t held = posix::descriptorsOpen(soft) + descriptorsForAScript + heldForTheWalk;
    return soft > held ? std::min(mostPending, soft - held) : 0;
}

} // namespace

struct DeferredRelease::Worker {
    std::mutex guard;
    std::condition_variable handedOver;
    std::condition_variable takenUp;
    std::vector<posix::OwnedDescriptor> pending;
    bool ending = false;
    std::thread thread;

    void closeAll() {
        std::unique_lock lock(guard);
        for (;;) {
            handedOver.wait(lock, [this] { return ending || !pending.empty(); });
            {
                // Closed as they go out of scope, with the lock let go of.
                std::vector<posix::OwnedDescriptor> now = std::exchange(pending, {});
                takenUp.notify_one();
                lock.unlock();
            }
            lock.lock();
            if (ending && pending.empty()) {
                return;
            }
        }
    }
};

DeferredRelease::DeferredRelease() : mostPending_(pendingWithinTheLimit()) {}

DeferredRelease::~DeferredRelease() {
    if (!worker_) {
        return;
    }
    {
        std::lock_guard lock(worker_->guard);
        worker_->ending = true;
    }
    worker_->handedOver.notify_one();
    worker_->thread.join();
}

void DeferredRelease::release(std::intptr_t handle) {
    posix::OwnedDescriptor descriptor{static_cast<int>(handle)};
    if (mostPending_ == 0) {
        return;
    }
    if (!worker_) {
        auto worker = std::make_unique<Worker>();
        // The thread takes no signal: an interruption reaches the run's own
        // thread, as it would without this one.
        sigset_t all{};
        sigset_t before{};
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        try {
            worker->thread = std::thread([raw = worker.get()] { raw->closeAll(); });
        } catch (...) {
            // Without a thread the file goes here and now, as it would have.
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (!worker->thread.joinable()) {
            return;
        }
        worker_ = std::move(worker);
    }
    {
        std::unique_lock lock(worker_->guard);
        worker_->takenUp.wait(lock, [this] { return worker_->pending.size() < mostPending_; });
        worker_->pending.push_back(std::move(descriptor));
    }
    worker_->handedOver.notify_one();
}

} // namespace tessam::platform
