// The simulated iPad's decoder, fed with what the real encoder sends and with the ways a
// broken host could spoil it.

#include "PictureTestSupport.hpp"

#include "pipeline/RealTimeVideoEncoder.hpp"
#include "platform/encode/libavcodec/LibavcodecSessionFactory.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "sim-ipad/VideoReceiver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slatewick::simipad {
namespace {

using protocol::VideoCodec;
using protocol::VideoFramePacket;

// Three frames of the moving picture: a key frame with parameter sets, then two delta frames.
std::vector<VideoFramePacket> encodedStream(VideoCodec codec) {
    auto machine = platform::encode::LibavcodecSessionFactory::probeMachine();
    machine.hasRenderNode = false;
    machine.allowSoftwareHEVC = true;
    platform::ManualExecutor idle;
    pipeline::test::PacketSink sink;
    pipeline::RealTimeVideoEncoder encoder{
        std::make_shared<platform::encode::LibavcodecSessionFactory>(machine),
        {2, 1},
        idle,
        idle.clock()};
    pipeline::VideoEncoder::SessionRequest request;
    request.width = 160;
    request.height = 96;
    request.preferredCodec = codec;
    request.bitrateMbps = 5;
    request.onEncodedPacket = [&](VideoFramePacket packet) {
        sink.add(std::move(packet));
    };
    encoder.configureSession(std::move(request));
    // A missing software encoder is a broken build machine, never a reason to skip.
    EXPECT_EQ(encoder.sessionCodec(), codec) << "no software encoder for the codec";
    for (int i = 0; i < 3; ++i) {
        const auto picture = pipeline::test::movingPicture(160, 96, i);
        EXPECT_TRUE(encoder.submitFrame(picture.view(), static_cast<std::uint64_t>(i + 1) * 1000,
                                        false, std::nullopt));
        EXPECT_TRUE(sink.waitFor(static_cast<std::size_t>(i + 1)));
    }
    return sink.packets();
}

// The key frame with its parameter-set prefix cut down to the first `keep` sets (none: flag
// 0x01 and no prefix).
VideoFramePacket withSets(VideoFramePacket key, std::size_t keep) {
    const auto& p = key.payload;
    std::size_t at = 1;
    std::vector<std::uint8_t> kept;
    for (std::size_t i = 0; i < p[0]; ++i) {
        const std::size_t length = p[at] | p[at + 1] << 8 | p[at + 2] << 16 | p[at + 3] << 24;
        if (i < keep) {
            kept.insert(kept.end(), p.begin() + static_cast<std::ptrdiff_t>(at),
                        p.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        }
        at += 4 + length;
    }
    std::vector<std::uint8_t> payload;
    if (keep > 0) {
        payload.push_back(static_cast<std::uint8_t>(keep));
        payload.insert(payload.end(), kept.begin(), kept.end());
    } else {
        key.flags.rawValue = 0x01;
    }
    payload.insert(payload.end(), p.begin() + static_cast<std::ptrdiff_t>(at), p.end());
    key.payload = std::move(payload);
    return key;
}

class VideoReceiverTest : public testing::TestWithParam<VideoCodec> {};

TEST_P(VideoReceiverTest, DecodesTheStreamAndRefusesWhatTheIPadCouldNotStartFrom) {
    const auto stream = encodedStream(GetParam());
    ASSERT_EQ(stream.size(), 3u);
    ASSERT_EQ(stream[0].flags.rawValue, 0x03);
    const std::size_t sets = GetParam() == VideoCodec::h264 ? 2 : 3;
    struct Row {
        const char* name;
        std::vector<VideoFramePacket> frames;
        std::uint64_t decoded;
        std::optional<std::string> firstProblem;
    };
    const std::vector<Row> rows = {
        {"whole stream", stream, 3, std::nullopt},
        {"delta first",
         {stream[1], stream[0], stream[2]},
         2,
         "delta frame before the first key frame"},
        {"picture set missing",
         {withSets(stream[0], sets - 1), stream[1]},
         0,
         "key frame without every parameter set of its codec"},
        {"no sets to start from",
         {withSets(stream[0], 0), stream[1]},
         0,
         "key frame without parameter sets to start the decoder"},
    };
    for (const auto& row : rows) {
        VideoReceiver receiver(platform::Clock::system());
        for (const auto& frame : row.frames) {
            receiver.receive(frame);
        }
        const auto stats = receiver.stats();
        EXPECT_EQ(stats.decoded, row.decoded) << row.name;
        EXPECT_EQ(stats.refused, row.frames.size() - row.decoded) << row.name;
        EXPECT_EQ(stats.firstProblem, row.firstProblem) << row.name;
        EXPECT_EQ(receiver.keptPicture().has_value(), row.decoded > 0) << row.name;
    }
}

TEST_P(VideoReceiverTest, KeepsTheAskedForPictureAndMeasuresTheStream) {
    const auto stream = encodedStream(GetParam());
    VideoReceiver first(platform::Clock::system(), 1);
    VideoReceiver last(platform::Clock::system());
    for (const auto& frame : stream) {
        EXPECT_EQ(first.receive(frame), std::nullopt);
        EXPECT_EQ(last.receive(frame), std::nullopt);
    }
    // Above 35 dB is the picture it was made from; a neighbouring frame is far below.
    EXPECT_GT(
        pipeline::test::lumaPSNR(*first.keptPicture(), pipeline::test::movingPicture(160, 96, 0)),
        35);
    EXPECT_GT(
        pipeline::test::lumaPSNR(*last.keptPicture(), pipeline::test::movingPicture(160, 96, 2)),
        35);
    const auto stats = last.stats();
    EXPECT_EQ(stats.sizes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{160, 96}}));
    // Three frames captured 1 µs apart: two intervals in 2 µs.
    ASSERT_TRUE(stats.framesPerSecond);
    EXPECT_DOUBLE_EQ(*stats.framesPerSecond, 1e6);
    ASSERT_TRUE(stats.latencyP50Ns && stats.latencyP99Ns);
    EXPECT_LE(*stats.latencyP50Ns, *stats.latencyP99Ns);
}

INSTANTIATE_TEST_SUITE_P(BothCodecs, VideoReceiverTest,
                         testing::Values(VideoCodec::h264, VideoCodec::hevc), [](const auto& info) {
                             return std::string(info.param == VideoCodec::h264 ? "H264" : "HEVC");
                         });

} // namespace
} // namespace slatewick::simipad
