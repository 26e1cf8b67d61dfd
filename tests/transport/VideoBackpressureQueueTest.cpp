#include "transport/VideoBackpressureQueue.hpp"

#include "TransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace slatewick::transport {
namespace {

using protocol::VideoFrameFlags;
using protocol::VideoFramePacket;

VideoFramePacket frame(std::uint64_t seq, bool key) {
    VideoFramePacket packet{};
    packet.frameSeq = seq;
    packet.flags = key ? VideoFrameFlags::keyframe : VideoFrameFlags{};
    packet.payload = std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(seq));
    return packet;
}

std::vector<std::uint64_t> drain(VideoBackpressureQueue& queue) {
    std::vector<std::uint64_t> seqs;
    const auto pending = queue.pendingCount();
    for (std::int64_t i = 0; i < pending; ++i) {
        seqs.push_back(queue.dequeueFrame()->frameSeq);
    }
    return seqs;
}

TEST(VideoBackpressureQueueTest, CapacityBelowTwoHoldsOneFrame) {
    for (std::int64_t capacity : {-5, 0, 1, 2, 3}) {
        VideoBackpressureQueue queue(capacity);
        const std::int64_t expected = capacity < 2 ? 1 : capacity;
        EXPECT_EQ(queue.capacity(), expected) << capacity;
        for (std::uint64_t seq = 0; seq < 5; ++seq) {
            queue.enqueueFrame(frame(seq, false));
        }
        EXPECT_EQ(queue.pendingCount(), expected) << capacity;
        EXPECT_EQ(queue.droppedCount(), static_cast<std::uint64_t>(5 - expected)) << capacity;
    }
}

struct EvictionCase {
    const char* name;
    std::int64_t capacity;
    std::vector<bool> waitingKeys; // oldest first; seqs 1..n
    bool newKey;                   // seq 100
    std::vector<std::uint64_t> survivors;
};

TEST(VideoBackpressureQueueTest, EvictsOldestNonKeyFrameElseOldest) {
    const std::vector<EvictionCase> cases = {
        {"K,P + P", 2, {true, false}, false, {1, 100}},
        {"P1,P2 + K", 2, {false, false}, true, {2, 100}},
        {"K1,K2 + P", 2, {true, true}, false, {2, 100}},
        {"K,K,P + K", 3, {true, true, false}, true, {1, 2, 100}},
        {"capacity 1: K + P", 1, {true}, false, {100}},
    };
    for (const auto& c : cases) {
        VideoBackpressureQueue queue(c.capacity);
        std::uint64_t seq = 1;
        for (bool key : c.waitingKeys) {
            EXPECT_FALSE(queue.enqueueFrame(frame(seq++, key))) << c.name;
        }
        EXPECT_TRUE(queue.enqueueFrame(frame(100, c.newKey))) << c.name;
        EXPECT_EQ(queue.droppedCount(), 1u) << c.name;
        EXPECT_EQ(drain(queue), c.survivors) << c.name;
    }
}

TEST(VideoBackpressureQueueTest, SurvivorsComeOutInOrderThenConsumerBlocks) {
    VideoBackpressureQueue queue(2);
    queue.enqueueFrame(frame(1, false));
    queue.enqueueFrame(frame(2, false));
    queue.enqueueFrame(frame(3, false));
    EXPECT_EQ(queue.dequeueFrame()->frameSeq, 2u);
    EXPECT_EQ(queue.dequeueFrame()->frameSeq, 3u);

    std::atomic<bool> returned{false};
    std::optional<VideoFramePacket> got;
    testing::BlockingCall waiting;
    std::thread consumer([&] {
        waiting.enter();
        got = queue.dequeueFrame();
        returned = true;
    });
    EXPECT_TRUE(waiting.waitUntilBlocked(std::chrono::seconds(10)));
    EXPECT_FALSE(returned.load());
    queue.enqueueFrame(frame(4, true));
    consumer.join();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->frameSeq, 4u);
}

TEST(VideoBackpressureQueueTest, CloseWakesConsumerAndRefusesFrames) {
    VideoBackpressureQueue queue(2);
    queue.enqueueFrame(frame(1, false));
    queue.dequeueFrame();

    std::optional<VideoFramePacket> got = frame(99, false);
    testing::BlockingCall waiting;
    std::thread consumer([&] {
        waiting.enter();
        got = queue.dequeueFrame();
    });
    EXPECT_TRUE(waiting.waitUntilBlocked(std::chrono::seconds(10)));
    queue.close();
    consumer.join();
    EXPECT_FALSE(got.has_value());

    EXPECT_FALSE(queue.enqueueFrame(frame(2, false)));
    EXPECT_FALSE(queue.enqueueFrame(frame(3, false)));
    EXPECT_FALSE(queue.enqueueFrame(frame(4, false)));
    EXPECT_EQ(queue.droppedCount(), 0u);
    EXPECT_EQ(queue.pendingCount(), 0);
    // A closed queue never blocks a consumer again.
    EXPECT_FALSE(queue.dequeueFrame().has_value());
    EXPECT_FALSE(queue.dequeueFrame().has_value());
}

TEST(VideoBackpressureQueueTest, CloseDiscardsWaitingFrames) {
    VideoBackpressureQueue queue(2);
    queue.enqueueFrame(frame(1, true));
    queue.enqueueFrame(frame(2, false));
    queue.close();
    EXPECT_EQ(queue.pendingCount(), 0);
    EXPECT_FALSE(queue.dequeueFrame().has_value());
}

} // namespace
} // namespace slatewick::transport
