#include "platform/GLibMainExecutor.hpp"
#include "platform/fake/FakeClock.hpp"
#include "support/OpenTimers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using slatewick::platform::Clock;
using slatewick::platform::FakeClock;
using slatewick::platform::GLibMainExecutor;
using slatewick::platform::Timer;
using slatewick::testsupport::OpenTimer;
using slatewick::testsupport::openTimers;
using slatewick::testsupport::openTimersOn;

TEST(GLibMainExecutorTest, RunsPostsFromAnyThreadInOrderOnTheMainThread) {
    GLibMainExecutor executor;
    std::vector<int> seen;
    bool allOnMain = true;
    std::thread poster([&] {
        EXPECT_FALSE(executor.isMainThread());
        for (int i = 0; i < 100; ++i) {
            executor.post([&, i] {
                allOnMain = allOnMain && executor.isMainThread();
                seen.push_back(i);
                if (i == 99) {
                    executor.quit();
                }
            });
        }
    });
    poster.join();
    executor.run();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(seen[i], i);
    }
    EXPECT_TRUE(allOnMain);
}

TEST(GLibMainExecutorTest, DelayedWorkWaitsItsDelayAndCancelledWorkNeverRuns) {
    GLibMainExecutor executor;
    std::vector<std::string> seen;
    auto token = std::make_shared<int>(0);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    Timer cancelled = executor.postAfter(10ms, [&, token] { seen.push_back("cancelled"); });
    executor.postAfter(15ms, [&] {
        waited = std::chrono::steady_clock::now() - start;
        seen.push_back("delayed");
        executor.postAfter(20ms, [&] {
            seen.push_back("last");
            executor.quit();
        });
    });
    executor.post([&] { seen.push_back("now"); });
    EXPECT_TRUE(cancelled.cancel());
    EXPECT_EQ(token.use_count(), 1) << "cancelling frees the work at once";
    executor.run();
    EXPECT_EQ(seen, (std::vector<std::string>{"now", "delayed", "last"}));
    EXPECT_GE(waited, 15ms);
}

TEST(GLibMainExecutorTest, DestroyingTheExecutorDiscardsQueuedWork) {
    auto token = std::make_shared<int>(0);
    std::atomic<int> ran{0};
    {
        GLibMainExecutor executor;
        executor.post([&ran, token] { ran++; });
        executor.postAfter(1h, [&ran, token] { ran++; });
        EXPECT_EQ(token.use_count(), 3);
    }
    EXPECT_EQ(token.use_count(), 1);
    // Nothing from the old executor is left on the default context.
    GLibMainExecutor next;
    next.postAfter(20ms, [&] { next.quit(); });
    next.run();
    EXPECT_EQ(ran.load(), 0);
}

// Session deadlines and polls are time limits: they must count the time the machine sleeps.
TEST(GLibMainExecutorTest, TimersCountOnTheContinuousClockAndHoldNoDescriptorOnceDone) {
    const int before = openTimersOn(CLOCK_BOOTTIME);
    GLibMainExecutor executor;
    Timer later = executor.postAfter(1h, [] {});
    Timer soon = executor.postAfter(1ms, [&] { executor.quit(); });
    EXPECT_EQ(openTimersOn(CLOCK_BOOTTIME), before + 2);
    EXPECT_TRUE(later.cancel());
    EXPECT_EQ(openTimersOn(CLOCK_BOOTTIME), before + 1) << "a cancelled timer keeps its descriptor";
    executor.run();
    EXPECT_FALSE(soon.isPending());
    EXPECT_EQ(openTimersOn(CLOCK_BOOTTIME), before) << "a fired timer keeps its descriptor";
}

// On a clock an hour ahead of the system's, an hour's delay ends two hours from now: the
// deadline is the executor's continuous instant plus the delay.
TEST(GLibMainExecutorTest, DelaysEndAtTheExecutorsContinuousInstantPlusTheDelay) {
    const FakeClock ahead(Clock::system().continuousNow() + std::uint64_t{3600} * 1'000'000'000u);
    GLibMainExecutor executor(ahead);
    Timer timer = executor.postAfter(1h, [] {});
    const auto timers = openTimers();
    const auto added = std::find_if(timers.begin(), timers.end(), [](const OpenTimer& t) {
        return t.secondsLeft > 3 * 3600 / 2;
    });
    ASSERT_NE(added, timers.end()) << "no timer ends later than 90 minutes from now";
    EXPECT_EQ(added->clock, CLOCK_BOOTTIME);
    EXPECT_LE(added->secondsLeft, 2 * 3600);
    EXPECT_TRUE(timer.cancel());
}

} // namespace
