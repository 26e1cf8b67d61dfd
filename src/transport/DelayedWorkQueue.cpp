#include "transport/DelayedWorkQueue.hpp"

#include "platform/CurrentThread.hpp"
#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace slatewick::transport {

namespace {

const platform::Log& workLog() {
    static const platform::NeverDestroyed<platform::Log> log("com.tallowfen.slatewicknova",
                                                             "Transport");
    return *log;
}

// Longer waits are taken in pieces; the thread looks at the clock again after each.
constexpr std::uint64_t longestWaitNs = std::uint64_t{24} * 3600 * 1'000'000'000u;

void runLogged(const std::function<void()>& work) {
    try {
        work();
    } catch (const std::exception& error) {
        workLog().fault("delayed work threw: {}", error.what());
    } catch (...) {
        workLog().fault("delayed work threw a non-standard exception");
    }
}

} // namespace

struct DelayedWorkQueue::State {
    explicit State(const platform::Clock& queueClock) : clock(queueClock) {}
    ~State() {
        for (const int fd : {timer, wake}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Wakes the thread to look at the earliest item again, or to stop.
    void notify() {
        if (wake >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
        }
        changed.notify_all();
    }

    // Sleeps until the timer, armed for `remainingNs` (never when none), expires or notify()
    // is called. False when the descriptors failed and the thread must wait without them.
    bool waitOnDescriptors(std::optional<std::uint64_t> remainingNs) const {
        itimerspec spec{};
        if (remainingNs) {
            const auto ns = std::min(*remainingNs, longestWaitNs);
            spec.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000u);
            spec.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000u);
        }
        // Relative, because the injected clock need not be the kernel's; a relative timer on
        // CLOCK_BOOTTIME still counts the time the machine sleeps.
        if (::timerfd_settime(timer, 0, &spec, nullptr) != 0) {
            return false;
        }
        pollfd fds[2] = {{timer, POLLIN, 0}, {wake, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return false;
        }
        std::uint64_t count = 0;
        for (const int fd : {timer, wake}) {
            [[maybe_unused]] const auto read = ::read(fd, &count, sizeof count);
        }
        return true;
    }

    const platform::Clock& clock;
    // Both set before the thread starts and never changed; -1 when they could not be had.
    int timer = -1;
    int wake = -1;

    std::mutex lock;
    std::condition_variable changed; // the wait when the descriptors are missing
    std::multimap<std::uint64_t, std::function<void()>> pending;
    bool stopping = false;
};

DelayedWorkQueue::DelayedWorkQueue(const platform::Clock& clock)
    : state_(std::make_shared<State>(clock)) {
    state_->timer = ::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    const int timerError = errno;
    state_->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    const int error = state_->timer < 0 ? timerError : errno;
    if (state_->timer < 0 || state_->wake < 0) {
        workLog().fault("no timer or wake-up descriptor for the delay thread ({}); its delays "
                        "stop while the machine sleeps",
                        std::strerror(error));
    }
    thread_ = std::thread([state = state_] { run(state); });
}

DelayedWorkQueue::~DelayedWorkQueue() {
    // Declared first, so the dropped items are destroyed last, outside the lock.
    decltype(state_->pending) dropped;
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
        dropped.swap(state_->pending);
    }
    state_->notify();
    platform::releaseThread(thread_);
}

void DelayedWorkQueue::schedule(Duration delay, std::function<void()> work) {
    const auto now = state_->clock.continuousNow();
    const auto ns = static_cast<std::uint64_t>(std::max(delay, Duration::zero()).count());
    const auto due = ns > std::numeric_limits<std::uint64_t>::max() - now
                         ? std::numeric_limits<std::uint64_t>::max()
                         : now + ns;
    bool earliest = false;
    {
        std::lock_guard guard(state_->lock);
        if (state_->stopping) {
            return;
        }
        const auto added = state_->pending.emplace(due, std::move(work));
        earliest = added == state_->pending.begin();
    }
    if (earliest) {
        state_->notify();
    }
}

DelayedWorkQueue& DelayedWorkQueue::shared() {
    // Never destroyed: threads of finished sessions may still schedule work while the
    // process exits.
    static DelayedWorkQueue* const queue = std::make_unique<DelayedWorkQueue>().release();
    return *queue;
}

void DelayedWorkQueue::run(const std::shared_ptr<State>& state) {
    platform::configureCurrentThread("slatewick.delay", platform::QualityOfService::defaultLevel);
    bool withDescriptors = state->timer >= 0 && state->wake >= 0;
    std::unique_lock guard(state->lock);
    while (!state->stopping) {
        const auto now = state->clock.continuousNow();
        std::optional<std::uint64_t> remaining;
        if (!state->pending.empty()) {
            const auto first = state->pending.begin();
            if (first->first <= now) {
                auto work = std::move(first->second);
                state->pending.erase(first);
                guard.unlock();
                runLogged(work);
                work = nullptr;
                guard.lock();
                continue;
            }
            remaining = first->first - now;
        }
        if (withDescriptors) {
            guard.unlock();
            withDescriptors = state->waitOnDescriptors(remaining);
            if (!withDescriptors) {
                const int error = errno;
                workLog().fault("the delay thread's timer failed ({}); its delays stop while the "
                                "machine sleeps",
                                std::strerror(error));
            }
            guard.lock();
        } else if (remaining) {
            state->changed.wait_for(
                guard, Duration(static_cast<Duration::rep>(std::min(*remaining, longestWaitNs))));
        } else {
            state->changed.wait(guard);
        }
    }
}

} // namespace slatewick::transport
