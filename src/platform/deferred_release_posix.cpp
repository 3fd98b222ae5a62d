#include "platform/deferred_release.h"

#include "platform/posix_support.h"

#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace tessam::platform {

// As many as are waiting to be let go of at most: a run that replaces
// scripts faster than the system frees them waits for it here rather than
// run out of descriptors.
constexpr std::size_t mostPending = 64;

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

DeferredRelease::DeferredRelease() = default;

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
        worker_->takenUp.wait(lock, [this] { return worker_->pending.size() < mostPending; });
        worker_->pending.push_back(std::move(descriptor));
    }
    worker_->handedOver.notify_one();
}

} // namespace tessam::platform
