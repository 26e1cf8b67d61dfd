#include "platform/SerialQueue.hpp"
#include "platform/fake/LogCapture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using slatewick::platform::LogCapture;
using slatewick::platform::QualityOfService;
using slatewick::platform::QueueClosed;
using slatewick::platform::SerialQueue;

TEST(SerialQueueTest, KeepsEachSubmittersOrderAndRunsOneItemAtATime) {
    constexpr int submitters = 6;
    constexpr int perSubmitter = 500;
    std::vector<std::pair<int, int>> seen; // touched only on the queue
    std::atomic<int> running{0};
    bool overlapped = false;
    {
        SerialQueue queue("slatewick.control.write", QualityOfService::userInteractive);
        std::vector<std::thread> threads;
        for (int t = 0; t < submitters; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < perSubmitter; ++i) {
                    ASSERT_TRUE(queue.async([&, t, i] {
                        if (running.fetch_add(1) != 0) {
                            overlapped = true;
                        }
                        seen.emplace_back(t, i);
                        running.fetch_sub(1);
                    }));
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    }
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(submitters * perSubmitter));
    std::vector<int> next(submitters, 0);
    for (const auto& [t, i] : seen) {
        ASSERT_EQ(i, next[t]) << "submitter " << t;
        ++next[t];
    }
}

TEST(SerialQueueTest, SyncReturnsResultsRethrowsAndRunsInlineOnItsOwnThread) {
    SerialQueue queue("com.tallowfen.slatewicknova.usb.connect");
    EXPECT_EQ(queue.sync([] { return 42; }), 42);
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
    // Nested sync on the queue itself would deadlock a naive queue.
    const bool nested = queue.sync([&] { return queue.sync([&] { return queue.isCurrent(); }); });
    EXPECT_TRUE(nested);
    EXPECT_FALSE(queue.isCurrent());
}

// The control writer's queue must keep the main thread's priority while video-side queues
// yield to it, and every thread name must still tell the queues apart.
TEST(SerialQueueTest, ThreadTakesItsNameFromTheLabelsEndAndItsPriorityFromItsQuality) {
    struct Case {
        const char* label;
        QualityOfService qos;
        const char* name;
        int niceAboveMain;
    };
    const Case cases[] = {
        {"slatewick.control.write", QualityOfService::userInteractive, "control.write", 0},
        {"com.tallowfen.slatewicknova.encoder.retire", QualityOfService::userInitiated,
         "encoder.retire", 5},
        {"com.tallowfen.slatewicknova.capture", QualityOfService::utility, "capture", 10},
    };
    errno = 0;
    const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    ASSERT_EQ(errno, 0);
    for (const auto& c : cases) {
        SerialQueue queue(c.label, c.qos);
        const auto [name, nice] = queue.sync([] {
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            return std::pair{std::string(buffer),
                             getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()))};
        });
        EXPECT_EQ(name, c.name) << c.label;
        EXPECT_EQ(nice, std::min(mainNice + c.niceAboveMain, 19)) << c.label;
        EXPECT_EQ(queue.label(), c.label);
    }
}

TEST(SerialQueueTest, ThrowingAsyncWorkIsLoggedAndTheQueueGoesOn) {
    LogCapture capture;
    SerialQueue queue("q");
    queue.async([] { throw std::runtime_error("bad item"); });
    EXPECT_EQ(queue.sync([] { return 7; }), 7);
    EXPECT_EQ(capture.count("bad item"), 1u);
}

// Submitters race a shutdown: every accepted item runs exactly once, no refused item runs.
TEST(SerialQueueTest, ShutdownRunningPendingLosesAndDoublesNothing) {
    constexpr int submitters = 4;
    constexpr int perSubmitter = 2000;
    std::vector<std::atomic<int>> runs(submitters * perSubmitter);
    std::vector<char> accepted(submitters * perSubmitter, 0);
    SerialQueue queue("q");
    std::vector<std::thread> threads;
    for (int t = 0; t < submitters; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < perSubmitter; ++i) {
                const int id = t * perSubmitter + i;
                accepted[id] = queue.async([&runs, id] { runs[id].fetch_add(1); }) ? 1 : 0;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queue.shutdown(SerialQueue::Shutdown::runPending);
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t id = 0; id < runs.size(); ++id) {
        ASSERT_EQ(runs[id].load(), accepted[id]) << "item " << id;
    }
    EXPECT_FALSE(queue.async([] {}));
    EXPECT_THROW(queue.sync([] { return 1; }), QueueClosed);
}

TEST(SerialQueueTest, ShutdownDroppingPendingDiscardsQueuedWorkAndReleasesWaiters) {
    SerialQueue queue("q");
    std::promise<void> started;
    std::promise<void> release;
    auto releaseFuture = release.get_future().share();
    queue.async([&] {
        started.set_value();
        releaseFuture.wait();
    });
    started.get_future().wait();

    std::atomic<int> ran{0};
    auto marker = std::make_shared<int>(0);
    for (int i = 0; i < 10; ++i) {
        queue.async([&ran, marker] { ran.fetch_add(1); });
    }
    std::atomic<bool> waiterClosed{false};
    std::thread waiter([&] {
        try {
            queue.sync([] { return 0; });
        } catch (const QueueClosed&) {
            waiterClosed = true;
        }
    });
    // Give the waiter time to queue its item behind the blocked one (either way it must not hang).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));

    std::thread stopper([&] { queue.shutdown(SerialQueue::Shutdown::dropPending); });
    // Released only once the shutdown has closed the queue, which refuses new work from then
    // on; released earlier, the queued items would rightly run.
    while (queue.async([] {})) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    release.set_value();
    stopper.join();
    waiter.join();

    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(waiterClosed);
    EXPECT_EQ(marker.use_count(), 1) << "dropped items must be destroyed";
}

} // namespace

namespace {

// An owner released from work on its own queue must not deadlock joining itself.
TEST(SerialQueueTest, CanBeDestroyedFromItsOwnWork) {
    auto queue = std::make_unique<SerialQueue>("q");
    std::promise<void> queued;
    // Shared with the detached worker, which may still be returning from it after the test.
    auto later = std::make_shared<std::promise<void>>();
    auto done = later->get_future();
    queue->async([&, gate = queued.get_future().share()] {
        gate.wait();
        queue.reset();
    });
    // Queued behind the destroying item: still runs, since destruction keeps pending work.
    queue->async([later] { later->set_value(); });
    queued.set_value();
    EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

} // namespace
