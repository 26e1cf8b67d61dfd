#include "platform/GLibMainExecutor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using slatewick::platform::GLibMainExecutor;
using slatewick::platform::Timer;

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

} // namespace
