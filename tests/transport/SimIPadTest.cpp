#include "sim-ipad/SimIPad.hpp"

#include "transport/DualChannelClient.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace slatewick::simipad {
namespace {

using namespace std::chrono_literals;

constexpr auto patience = 60s;

protocol::VideoFramePacket frame(std::uint64_t seq) {
    protocol::VideoFramePacket packet;
    packet.frameSeq = seq;
    packet.flags = seq == 1 ? protocol::VideoFrameFlags::keyframe : protocol::VideoFrameFlags{};
    packet.viewportWidth = 1;
    packet.viewportHeight = 1;
    packet.payload.assign(100, static_cast<std::uint8_t>(seq));
    return packet;
}

TEST(SimIPad, VideoStatsStartAfreshWithEachSession) {
    SimIPad ipad;
    // Each session numbers its frames from 1, as a new host session does.
    const std::uint64_t framesPerSession[] = {5, 3};
    std::size_t session = 0;
    for (const std::uint64_t count : framesPerSession) {
        ++session;
        SCOPED_TRACE(session);
        auto client =
            transport::DualChannelClient::connectLoopback(ipad.controlPort(), ipad.videoPort(), 2);
        ASSERT_TRUE(ipad.waitForConnected(session, patience));
        for (std::uint64_t seq = 1; seq <= count; ++seq) {
            client->sendVideoFrame(frame(seq));
            ASSERT_TRUE(ipad.waitForFrames(seq, patience));
        }
        const auto stats = ipad.videoStats();
        EXPECT_EQ(stats.frames, count);
        EXPECT_EQ(stats.bytes, count * 100);
        EXPECT_EQ(stats.keyFrames, 1u);
        EXPECT_EQ(stats.firstSeq, 1u);
        EXPECT_EQ(stats.lastSeq, count);
        EXPECT_EQ(stats.outOfOrder, 0u);
        EXPECT_EQ(stats.skipped, 0u);
        EXPECT_EQ(stats.beforeFirstKeyFrame, 0u);
        client->stop();
        ASSERT_TRUE(ipad.waitForDisconnected(session, patience));
        // The stats of the session that ended stay readable until the next one begins.
        EXPECT_EQ(ipad.videoStats().frames, count);
    }
}

} // namespace
} // namespace slatewick::simipad
