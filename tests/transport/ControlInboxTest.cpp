#include "transport/ControlInbox.hpp"

#include "TransportTestSupport.hpp"
#include "platform/fake/FakeClock.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace slatewick::transport {
namespace {

using namespace std::chrono_literals;
using protocol::PencilEventType;
using protocol::PencilInputPacket;
using protocol::PencilToolType;

using Inbox = ControlInbox<int>;
using testing::BlockingCall;

struct ControlInboxTest : ::testing::Test {
    platform::FakeClock clock{1'000'000'000'000};
    Inbox inbox{1s, clock};

    void advance(std::chrono::nanoseconds by) { clock.advance(by); }
    int expiredCalls = 0;
    std::function<void()> onExpired = [this] {
        ++expiredCalls;
    };

    Inbox::Entry entry(int value, std::int64_t bytes = 0, bool expires = true,
                       std::uint64_t generation = 0) {
        return Inbox::Entry{value, bytes, clock.continuousNow(), expires, std::nullopt, generation};
    }

    Inbox::Entry motion(int value, PencilEventType type, PencilToolType tool = PencilToolType::pen,
                        std::uint16_t buttons = 0) {
        PencilInputPacket packet{};
        packet.eventType = type;
        packet.toolType = tool;
        packet.buttonMask = buttons;
        auto e = entry(value, 44);
        e.motion = packet;
        return e;
    }
};

TEST_F(ControlInboxTest, DeliversInOrderWithoutWaiting) {
    for (int v : {1, 2, 3}) {
        ASSERT_TRUE(inbox.append(entry(v, 10)));
    }
    EXPECT_EQ(inbox.byteCount(), 30);
    EXPECT_EQ(inbox.nextEntry(onExpired), 1);
    EXPECT_EQ(inbox.nextEntry(onExpired), 2);
    EXPECT_EQ(inbox.nextEntry(onExpired), 3);
    EXPECT_EQ(inbox.byteCount(), 0);
}

TEST_F(ControlInboxTest, DropsEntriesStrictlyOlderThanMaxAge) {
    ASSERT_TRUE(inbox.append(entry(1, 0, true, 7)));
    advance(200ms);
    ASSERT_TRUE(inbox.append(entry(2)));
    ASSERT_TRUE(inbox.append(entry(3, 0, false)));
    advance(1s);
    // 1: 1.2 s old, dropped. 2: exactly 1 s old, delivered.
    EXPECT_EQ(inbox.nextEntry(onExpired), 2);
    EXPECT_EQ(expiredCalls, 1);
    advance(1h);
    // An entry that does not expire is delivered however old it is.
    EXPECT_EQ(inbox.nextEntry(onExpired), 3);
    EXPECT_EQ(expiredCalls, 1);
}

TEST_F(ControlInboxTest, DeliveredRecordsTheLastTakenEntryExpiredOrNot) {
    const auto constructed = inbox.delivered();
    EXPECT_EQ(inbox.deliveredGeneration(), 0u);
    ASSERT_TRUE(inbox.append(entry(1, 0, true, 7)));
    const auto firstReceived = clock.continuousNow();
    advance(2s);
    ASSERT_TRUE(inbox.append(entry(2, 0, false, 9)));
    inbox.finish();
    EXPECT_EQ(inbox.delivered(), constructed);
    EXPECT_EQ(inbox.nextEntry([&] {
        EXPECT_EQ(inbox.deliveredGeneration(), 7u);
        EXPECT_EQ(inbox.delivered(), firstReceived);
        ++expiredCalls;
    }),
              2);
    EXPECT_EQ(expiredCalls, 1);
    EXPECT_EQ(inbox.deliveredGeneration(), 9u);
}

TEST_F(ControlInboxTest, FinishDrainsQueuedEntriesThenEnds) {
    ASSERT_TRUE(inbox.append(entry(1)));
    ASSERT_TRUE(inbox.append(entry(2)));
    inbox.finish();
    EXPECT_FALSE(inbox.append(entry(3)));
    EXPECT_EQ(inbox.nextEntry(onExpired), 1);
    EXPECT_EQ(inbox.nextEntry(onExpired), 2);
    EXPECT_EQ(inbox.nextEntry(onExpired), std::nullopt);
    EXPECT_EQ(inbox.nextEntry(onExpired), std::nullopt);
}

TEST_F(ControlInboxTest, RemoveAllThenWaitsUntilFinished) {
    ASSERT_TRUE(inbox.append(entry(1, 100)));
    inbox.removeAll();
    EXPECT_EQ(inbox.count(), 0u);
    EXPECT_EQ(inbox.byteCount(), 0);

    std::atomic<bool> returned{false};
    std::optional<int> got = 42;
    BlockingCall waiting;
    std::thread consumer([&] {
        waiting.enter();
        got = inbox.nextEntry(onExpired);
        returned = true;
    });
    EXPECT_TRUE(waiting.waitUntilBlocked(10s));
    EXPECT_FALSE(returned.load());
    inbox.finish();
    consumer.join();
    EXPECT_EQ(got, std::nullopt);
}

TEST_F(ControlInboxTest, FinishThatDiscardsLeavesNothingOfARacingProducer) {
    // The producer appends without pause (keeping the inbox short itself) until it is refused;
    // whatever it got in before the finish must be gone with it.
    for (int round = 0; round < 500; ++round) {
        Inbox racing{1s, clock};
        std::atomic<bool> appending{false};
        std::thread producer([&] {
            for (int value = 0; racing.append(entry(value)); ++value) {
                appending = true;
                if (racing.count() > 64) {
                    racing.removeAll();
                }
            }
        });
        while (!appending) {
            std::this_thread::yield();
        }
        racing.finish(true);
        producer.join();
        ASSERT_EQ(racing.count(), 0u) << "round " << round;
        ASSERT_EQ(racing.byteCount(), 0);
        ASSERT_EQ(racing.nextEntry(onExpired), std::nullopt);
    }
}

TEST_F(ControlInboxTest, WaitingConsumerWakesForAppend) {
    std::optional<int> got;
    BlockingCall waiting;
    std::thread consumer([&] {
        waiting.enter();
        got = inbox.nextEntry(onExpired);
    });
    EXPECT_TRUE(waiting.waitUntilBlocked(10s));
    ASSERT_TRUE(inbox.append(entry(5)));
    consumer.join();
    EXPECT_EQ(got, 5);
}

TEST_F(ControlInboxTest, CancelledWaiterEndsTheSignalForGood) {
    std::stop_source stop;
    std::optional<int> got = 1;
    BlockingCall waiting;
    std::thread consumer([&] {
        waiting.enter();
        got = inbox.nextEntry(onExpired, stop.get_token());
    });
    EXPECT_TRUE(waiting.waitUntilBlocked(10s));
    stop.request_stop();
    consumer.join();
    EXPECT_EQ(got, std::nullopt);
    // Queued entries are still handed out, then nothing without waiting.
    ASSERT_TRUE(inbox.append(entry(2)));
    EXPECT_EQ(inbox.nextEntry(onExpired), 2);
    EXPECT_EQ(inbox.nextEntry(onExpired), std::nullopt);
}

TEST_F(ControlInboxTest, EntryAndByteLimits) {
    for (int i = 0; i < 512; ++i) {
        ASSERT_TRUE(inbox.append(entry(i)));
    }
    EXPECT_FALSE(inbox.append(entry(512)));
    EXPECT_EQ(inbox.count(), 512u);

    Inbox bytesInbox{1s, clock};
    ASSERT_TRUE(bytesInbox.append(entry(1, 2097152 - 10)));
    EXPECT_FALSE(bytesInbox.append(entry(2, 11)));
    EXPECT_TRUE(bytesInbox.append(entry(3, 10)));
    EXPECT_EQ(bytesInbox.byteCount(), 2097152);
    // An entry that carries no payload is not limited by the byte total.
    EXPECT_TRUE(bytesInbox.append(entry(4, 0)));
}

TEST_F(ControlInboxTest, CoalescesMotionOnlyUnderLoad) {
    struct Case {
        const char* name;
        std::size_t queued; // entries before the newest motion sample
        PencilEventType queuedType;
        PencilEventType newType;
        PencilToolType newTool;
        std::uint16_t newButtons;
        bool replaces;
    };
    using E = PencilEventType;
    using T = PencilToolType;
    const std::vector<Case> cases = {
        {"move after move", 63, E::move, E::move, T::pen, 0, true},
        {"hoverMove after hoverMove", 63, E::hoverMove, E::hoverMove, T::pen, 0, true},
        {"63 waiting", 62, E::move, E::move, T::pen, 0, false},
        {"down", 63, E::move, E::down, T::pen, 0, false},
        {"up", 63, E::move, E::up, T::pen, 0, false},
        {"hoverEnter", 63, E::hoverEnter, E::hoverEnter, T::pen, 0, false},
        {"hoverMove after move", 63, E::move, E::hoverMove, T::pen, 0, false},
        {"other tool", 63, E::move, E::move, T::eraser, 0, false},
        {"other buttons", 63, E::move, E::move, T::pen, 1, false},
    };
    for (const auto& c : cases) {
        Inbox loaded{1s, clock};
        for (std::size_t i = 0; i < c.queued; ++i) {
            ASSERT_TRUE(loaded.appendCoalescingMotion(entry(static_cast<int>(i), 4)));
        }
        ASSERT_TRUE(loaded.appendCoalescingMotion(motion(1000, c.queuedType)));
        const auto before = loaded.count();
        ASSERT_TRUE(
            loaded.appendCoalescingMotion(motion(2000, c.newType, c.newTool, c.newButtons)));
        EXPECT_EQ(loaded.count(), c.replaces ? before : before + 1) << c.name;
        EXPECT_EQ(loaded.byteCount(),
                  static_cast<std::int64_t>(c.queued * 4 + (c.replaces ? 44 : 88)))
            << c.name;
        loaded.finish();
        std::vector<int> values;
        while (auto v = loaded.nextEntry(onExpired)) {
            values.push_back(*v);
        }
        EXPECT_EQ(values.back(), 2000) << c.name;
        EXPECT_EQ(values[values.size() - 2], c.replaces ? static_cast<int>(c.queued) - 1 : 1000)
            << c.name;
    }
}

TEST_F(ControlInboxTest, PlainAppendNeverCoalesces) {
    for (int i = 0; i < 70; ++i) {
        ASSERT_TRUE(inbox.append(motion(i, PencilEventType::move)));
    }
    EXPECT_EQ(inbox.count(), 70u);
}

} // namespace
} // namespace slatewick::transport
