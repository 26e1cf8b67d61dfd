#include "transport/DelayedWorkQueue.hpp"

#include "TransportTestSupport.hpp"
#include "platform/fake/FakeClock.hpp"
#include "platform/fake/LogCapture.hpp"
#include "support/OpenTimers.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace slatewick::transport {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testsupport::openTimers;
using testsupport::openTimersOn;

constexpr auto patience = 10s;

// The names of the items that ran, in the order they ran.
class RunLog {
public:
    std::function<void()> item(std::string name) {
        return [this, name = std::move(name)] {
            std::lock_guard guard(lock_);
            names_.push_back(name);
        };
    }
    std::vector<std::string> names() const {
        std::lock_guard guard(lock_);
        return names_;
    }
    bool reaches(std::size_t count) const {
        return eventually([&] { return names().size() >= count; }, patience);
    }

private:
    mutable std::mutex lock_;
    std::vector<std::string> names_;
};

// The clock stands still while everything is scheduled, then jumps as if the machine had slept:
// every item falls due at once and they must still run in the order of their due times, each
// the queue's continuous instant plus its delay. An item that throws is logged, and the items
// after it run.
TEST(DelayedWorkQueueTest, RunsItemsInDueOrderOnTheContinuousClockAndLogsWhatTheyThrow) {
    platform::LogCapture log;
    platform::FakeClock clock(1'000'000'000);
    RunLog ran;
    {
        DelayedWorkQueue queue(clock);
        queue.schedule(30ms, ran.item("c"));
        queue.schedule(10ms, ran.item("a"));
        queue.schedule(20ms, ran.item("b1"));
        queue.schedule(15ms, [] { throw std::runtime_error("broken item"); });
        queue.schedule(20ms, ran.item("b2"));
        queue.schedule(-5ms, ran.item("now"));
        clock.sleep(1s);
        ASSERT_TRUE(ran.reaches(5));
    }
    EXPECT_EQ(ran.names(), (std::vector<std::string>{"now", "a", "b1", "b2", "c"}));
    EXPECT_EQ(log.count("delayed work threw: broken item"), 1u);
}

bool armedForAboutAnHour() {
    for (const auto& timer : openTimers()) {
        if (timer.clock == CLOCK_BOOTTIME && timer.secondsLeft > 3000 &&
            timer.secondsLeft <= 3600) {
            return true;
        }
    }
    return false;
}

// The thread sleeps on one timer of the clock that counts through suspend, armed for the
// earliest item; an item due before it wakes the thread, and destruction drops what still waits
// and closes the timer.
TEST(DelayedWorkQueueTest, WaitsOnAContinuousTimerThatAnEarlierItemCutsShort) {
    const int before = openTimersOn(CLOCK_BOOTTIME);
    auto token = std::make_shared<int>(0);
    std::atomic<bool> ranEarly{false};
    std::atomic<bool> ranLate{false};
    {
        DelayedWorkQueue queue;
        EXPECT_EQ(openTimersOn(CLOCK_BOOTTIME), before + 1);
        queue.schedule(1h, [&ranLate, token] { ranLate = true; });
        ASSERT_TRUE(eventually(armedForAboutAnHour, patience));
        queue.schedule(10ms, [&] { ranEarly = true; });
        EXPECT_TRUE(eventually([&] { return ranEarly.load(); }, patience));
        EXPECT_EQ(token.use_count(), 2);
    }
    EXPECT_FALSE(ranLate);
    EXPECT_EQ(token.use_count(), 1) << "the pending item is destroyed with the queue";
    EXPECT_EQ(openTimersOn(CLOCK_BOOTTIME), before);
}

// A work item may destroy its own queue; the thread must then finish without touching it.
TEST(DelayedWorkQueueTest, DestroyedByItsOwnItemLetsTheThreadEndAndDropsTheRest) {
    platform::FakeClock clock(1'000'000'000);
    auto token = std::make_shared<int>(0);
    auto queue = std::make_unique<DelayedWorkQueue>(clock);
    std::atomic<pid_t> thread{0};
    queue->schedule(1h, [token] {});
    queue->schedule(1ms, [&] {
        queue.reset();
        thread = static_cast<pid_t>(::syscall(SYS_gettid));
    });
    // The item falls due only once this thread is done with the queue.
    clock.advance(1s);
    ASSERT_TRUE(eventually([&] { return thread.load() != 0; }, patience));
    EXPECT_EQ(token.use_count(), 1);
    const auto task = "/proc/self/task/" + std::to_string(thread.load());
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(task); }, patience));
}

// Restores the limit on open descriptors when the test ends.
class NoNewDescriptors {
public:
    NoNewDescriptors() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit none = saved_;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoNewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoNewDescriptors(const NoNewDescriptors&) = delete;
    NoNewDescriptors& operator=(const NoNewDescriptors&) = delete;

private:
    rlimit saved_{};
};

// Out of descriptors the queue still runs its work, on a wait of its own.
TEST(DelayedWorkQueueTest, WithoutDescriptorsItSaysSoAndStillRunsItsWork) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "UBSan probes memory through a pipe before its type checks and reports "
                    "every object as broken once the process can open no descriptor";
#endif
    platform::LogCapture log;
    const int before = openTimersOn(CLOCK_BOOTTIME);
    RunLog ran;
    std::unique_ptr<DelayedWorkQueue> queue;
    {
        const NoNewDescriptors limit;
        queue = std::make_unique<DelayedWorkQueue>();
    }
    EXPECT_EQ(openTimersOn(CLOCK_BOOTTIME), before);
    EXPECT_EQ(log.count("no timer or wake-up descriptor for the delay thread"), 1u);
    queue->schedule(20ms, ran.item("later"));
    queue->schedule(1ms, ran.item("sooner"));
    ASSERT_TRUE(ran.reaches(2));
    EXPECT_EQ(ran.names(), (std::vector<std::string>{"sooner", "later"}));
}

} // namespace
} // namespace slatewick::transport
