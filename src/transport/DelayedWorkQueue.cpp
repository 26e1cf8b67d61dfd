#include "transport/DelayedWorkQueue.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"

#include <exception>
#include <memory>
#include <pthread.h>
#include <utility>

namespace slatewick::transport {

namespace {

const platform::Log& workLog() {
    static const platform::NeverDestroyed<platform::Log> log("com.tallowfen.slatewicknova",
                                                             "Transport");
    return *log;
}

} // namespace

DelayedWorkQueue::DelayedWorkQueue() : thread_([this] { run(); }) {}

DelayedWorkQueue::~DelayedWorkQueue() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        thread_.join();
    }
    // Dropped items are destroyed here, outside the lock.
    pending_.clear();
}

void DelayedWorkQueue::schedule(Duration delay, std::function<void()> work) {
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay);
    {
        std::lock_guard guard(lock_);
        if (stopping_) {
            return;
        }
        pending_.emplace(due, std::move(work));
    }
    changed_.notify_all();
}

DelayedWorkQueue& DelayedWorkQueue::shared() {
    // Never destroyed: threads of finished sessions may still schedule work while the
    // process exits.
    static DelayedWorkQueue* const queue = std::make_unique<DelayedWorkQueue>().release();
    return *queue;
}

void DelayedWorkQueue::run() {
    pthread_setname_np(pthread_self(), "slatewick.delay");
    std::unique_lock guard(lock_);
    while (!stopping_) {
        if (pending_.empty()) {
            changed_.wait(guard);
            continue;
        }
        const auto due = pending_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            changed_.wait_until(guard, due);
            continue;
        }
        auto work = std::move(pending_.begin()->second);
        pending_.erase(pending_.begin());
        guard.unlock();
        try {
            work();
        } catch (const std::exception& error) {
            workLog().fault("delayed work threw: {}", error.what());
        } catch (...) {
            workLog().fault("delayed work threw a non-standard exception");
        }
        work = nullptr;
        guard.lock();
    }
}

} // namespace slatewick::transport
