#include "platform/DelayQueue.hpp"

#include "platform/Clock.hpp"
#include "platform/CurrentThread.hpp"
#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"

namespace slatewick::platform {

namespace {

class DelayTimerState final : public Timer::State {};

} // namespace

DelayQueue::DelayQueue(std::string label, QualityOfService qos)
    : label_(std::move(label)), qos_(qos) {
    thread_ = std::thread([this] { run(); });
}

DelayQueue::~DelayQueue() {
    std::map<Key, Item> dropped;
    {
        const std::lock_guard guard(mutex_);
        stopping_ = true;
        dropped.swap(items_);
    }
    wake_.notify_all();
    releaseThread(thread_);
}

void DelayQueue::post(Work work) {
    postAfter(Duration::zero(), std::move(work));
}

Timer DelayQueue::postAfter(Duration delay, Work work) {
    auto state = std::make_shared<DelayTimerState>();
    const auto now = Clock::system().continuousNow();
    const auto due = now + static_cast<std::uint64_t>(std::max<std::int64_t>(0, delay.count()));
    {
        const std::lock_guard guard(mutex_);
        if (stopping_) {
            state->tryCancel();
            return Timer(state);
        }
        items_.emplace(Key{due, nextSequence_++}, Item{state, std::move(work)});
    }
    wake_.notify_all();
    return Timer(state);
}

bool DelayQueue::isMainThread() const {
    return std::this_thread::get_id() == thread_.get_id();
}

void DelayQueue::run() {
    configureCurrentThread(label_, qos_);
    // Never destroyed: the thread may still log while the process exits.
    static const NeverDestroyed<Log> log("com.tallowfen.slatewicknova.mac", "DelayQueue");
    std::unique_lock guard(mutex_);
    while (!stopping_) {
        if (items_.empty()) {
            wake_.wait(guard);
            continue;
        }
        const auto now = Clock::system().continuousNow();
        const auto first = items_.begin();
        if (first->first.first > now) {
            wake_.wait_for(guard, std::chrono::nanoseconds(first->first.first - now));
            continue;
        }
        Item item = std::move(first->second);
        items_.erase(first);
        guard.unlock();
        if (item.timer->tryFire()) {
            try {
                item.work();
            } catch (const std::exception& error) {
                log->error("Work on {} failed: {}", label_, error.what());
            } catch (...) {
                log->error("Work on {} failed", label_);
            }
        }
        item = {};
        guard.lock();
    }
}

} // namespace slatewick::platform
