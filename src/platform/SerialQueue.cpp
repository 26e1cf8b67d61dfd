#include "platform/SerialQueue.hpp"

#include "platform/CurrentThread.hpp"
#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace slatewick::platform {

struct SerialQueue::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> pending;
    bool closed = false;
    std::string label;
};

namespace {

const Log& queueLog() {
    static const NeverDestroyed<Log> log("com.tallowfen.slatewicknova", "SerialQueue");
    return *log;
}

} // namespace

SerialQueue::SerialQueue(std::string label, QualityOfService qos)
    : label_(std::move(label)), qos_(qos), state_(std::make_shared<State>()) {
    state_->label = label_;
    thread_ = std::thread(&SerialQueue::run, state_, qos_);
    threadId_ = thread_.get_id();
}

SerialQueue::~SerialQueue() {
    shutdown(Shutdown::runPending);
}

bool SerialQueue::async(std::function<void()> work) {
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->closed) {
            return false;
        }
        state_->pending.push_back(std::move(work));
    }
    state_->wake.notify_one();
    return true;
}

void SerialQueue::shutdown(Shutdown mode) {
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(state_->mutex);
        state_->closed = true;
        if (mode == Shutdown::dropPending) {
            dropped.swap(state_->pending);
        }
    }
    state_->wake.notify_one();
    // Dropped items are destroyed outside the lock: their captures may call back into the queue.
    dropped.clear();
    const std::lock_guard threadLock(threadMutex_);
    if (!thread_.joinable()) {
        return;
    }
    if (isCurrent()) {
        // The thread owns its state and finishes on its own after the current item.
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool SerialQueue::isCurrent() const {
    return std::this_thread::get_id() == threadId_;
}

void SerialQueue::run(const std::shared_ptr<State>& state, QualityOfService qos) {
    configureCurrentThread(state->label, qos);
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->wake.wait(lock, [&] { return state->closed || !state->pending.empty(); });
        if (state->pending.empty()) {
            return;
        }
        auto work = std::move(state->pending.front());
        state->pending.pop_front();
        lock.unlock();
        try {
            work();
        } catch (const std::exception& e) {
            queueLog().fault("work on queue {} threw: {}", state->label, e.what());
        } catch (...) {
            queueLog().fault("work on queue {} threw a non-standard exception", state->label);
        }
        work = nullptr;
        lock.lock();
    }
}

} // namespace slatewick::platform
