#include "platform/fake/ManualExecutor.hpp"
#include "platform/fake/LogCapture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using slatewick::platform::LogCapture;
using slatewick::platform::ManualExecutor;
using slatewick::platform::Timer;

TEST(ManualExecutorTest, RunsTimersAtTheirVirtualInstantsInDueThenPostOrder) {
    ManualExecutor executor;
    std::vector<std::string> log;
    auto record = [&](std::string name) {
        return [&, name] {
            log.push_back(name + "@" + std::to_string(executor.nowNs() / 1'000'000));
        };
    };
    executor.postAfter(250ms, record("tick"));
    executor.postAfter(120ms, record("save"));
    executor.post(record("first"));
    executor.postAfter(120ms, record("save2"));
    executor.post(record("second"));
    executor.postAfter(100ms, [&] {
        log.push_back("nested@100");
        executor.post(record("posted-from-100"));
        executor.postAfter(50ms, record("later"));
    });

    EXPECT_EQ(executor.runUntilIdle(), 2u);
    EXPECT_EQ(executor.advance(200ms), 5u);
    EXPECT_EQ(executor.nowNs(), 200'000'000u);
    EXPECT_EQ(executor.advanceToNext(), 1u);
    EXPECT_EQ(executor.pendingCount(), 0u);
    const std::vector<std::string> expected{
        "first@0",  "second@0",  "nested@100", "posted-from-100@100",
        "save@120", "save2@120", "later@150",  "tick@250"};
    EXPECT_EQ(log, expected);
}

TEST(ManualExecutorTest, LongTimeoutFiresOnlyOnceItsDelayHasPassed) {
    ManualExecutor executor;
    int fired = 0;
    executor.postAfter(15s, [&] { ++fired; });
    executor.advance(15s - 1ns);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(executor.nextDelay(), std::optional(ManualExecutor::Duration(1ns)));
    executor.advance(1ns);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(executor.clock().continuousNow(), 15'000'000'000u);
}

TEST(ManualExecutorTest, CancelledTimersNeverRunAndStopCounting) {
    ManualExecutor executor;
    std::vector<int> ran;
    Timer a = executor.postAfter(10ms, [&] { ran.push_back(1); });
    Timer b = executor.postAfter(20ms, [&] { ran.push_back(2); });
    Timer c;
    // Work at the same instant cancels the one posted after it.
    executor.postAfter(30ms, [&] { EXPECT_TRUE(c.cancel()); });
    c = executor.postAfter(30ms, [&] { ran.push_back(3); });
    Timer d = executor.postAfter(40ms, [&] { ran.push_back(4); });

    EXPECT_TRUE(a.cancel());
    EXPECT_FALSE(a.cancel());
    EXPECT_FALSE(a.isPending());
    EXPECT_EQ(executor.pendingCount(), 4u);
    EXPECT_EQ(executor.advance(20ms), 1u);
    EXPECT_FALSE(b.cancel()) << "already ran";
    executor.advance(1s);
    EXPECT_EQ(ran, (std::vector<int>{2, 4}));
    EXPECT_FALSE(d.isPending());
    EXPECT_FALSE(Timer().cancel());
}

TEST(ManualExecutorTest, WorkFromOtherThreadsRunsOnTheTestThread) {
    ManualExecutor executor;
    bool onMain = false;
    std::thread poster([&] {
        EXPECT_FALSE(executor.isMainThread());
        executor.post([&] { onMain = executor.isMainThread(); });
    });
    poster.join();
    EXPECT_EQ(executor.runUntilIdle(), 1u);
    EXPECT_TRUE(onMain);
}

TEST(ManualExecutorTest, ThrowingWorkIsLoggedAndLaterWorkStillRuns) {
    LogCapture capture;
    ManualExecutor executor;
    bool later = false;
    executor.post([] { throw std::runtime_error("broken handler"); });
    executor.post([&] { later = true; });
    executor.runUntilIdle();
    EXPECT_TRUE(later);
    EXPECT_EQ(capture.count("broken handler"), 1u);
}

} // namespace
