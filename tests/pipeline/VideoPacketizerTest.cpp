#include "pipeline/VideoPacketizer.hpp"

#include "protocol/VideoFrameFlags.hpp"
#include "sim-ipad/VideoPayloadReader.hpp"

#include <gtest/gtest.h>

#include <variant>

namespace {

using slatewick::pipeline::VideoPacketizer;
using slatewick::protocol::Bytes;
using slatewick::protocol::VideoCodec;

TEST(VideoPacketizerTest, AnH264KeyFrameGetsItsSetsInFrontLittleEndianAndItsNALsBigEndian) {
    const Bytes headers = {
        0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00,
        0x1F, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, // SPS 10
        0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80, // PPS 4
    };
    const Bytes sample = {
        0x00, 0x00, 0x00, 0x01, 0x06, 0x05, 0x01, // SEI, 3 bytes
        0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00, // IDR slice, 3 bytes + trailing zero
        0x00, 0x00, 0x01, 0x67, 0x42, 0x00,       // an in-band SPS, dropped from the sample
    };
    const auto packet = VideoPacketizer::makeVideoPacket(sample, headers, 7, 123, VideoCodec::h264);
    ASSERT_TRUE(packet.has_value());
    const Bytes expected = {
        0x02,                   // number of parameter sets
        0x0A, 0x00, 0x00, 0x00, // SPS length, little-endian
        0x67, 0x42, 0x00, 0x1F, 0xAA, 0xBB, 0xCC, 0xDD,
        0xEE, 0xFF, 0x04, 0x00, 0x00, 0x00,             // PPS length, little-endian
        0x68, 0xCE, 0x3C, 0x80, 0x00, 0x00, 0x00, 0x03, // SEI length, big-endian
        0x06, 0x05, 0x01, 0x00, 0x00, 0x00, 0x03,       // IDR slice length, big-endian
        0x65, 0x88, 0x84,
    };
    EXPECT_EQ(packet->payload, expected);
    EXPECT_EQ(packet->flags.rawValue, 0x03);
    EXPECT_EQ(packet->frameSeq, 7U);
    EXPECT_EQ(packet->captureTimestampNs, 123U);
    EXPECT_EQ(packet->codec, VideoCodec::h264);
    EXPECT_EQ(packet->viewportWidth, 1.0F);
    EXPECT_EQ(packet->viewportHeight, 1.0F);
    // The iPad's reader agrees on both byte orders.
    EXPECT_TRUE(std::holds_alternative<slatewick::simipad::VideoPayload>(
        slatewick::simipad::readVideoPayload(*packet)));
}

TEST(VideoPacketizerTest, KeyAndDeltaFramesFollowTheNALTypesOfEachCodec) {
    struct Row {
        VideoCodec codec;
        Bytes nal;
        std::uint8_t flags;
    };
    const Bytes hevcHeaders = {0,    0,    1,    0x40, 0x01, 0xA1, 0,    0,    1,
                               0x42, 0x01, 0xA2, 0,    0,    1,    0x44, 0x01, 0xA3};
    const std::vector<Row> rows = {
        {VideoCodec::h264, {0x41, 0x9A}, 0x00},       // non-IDR slice
        {VideoCodec::h264, {0x65, 0x88}, 0x03},       // IDR
        {VideoCodec::hevc, {0x02, 0x01, 0xD0}, 0x00}, // TRAIL_R
        {VideoCodec::hevc, {0x26, 0x01, 0xAF}, 0x03}, // IDR_W_RADL
        {VideoCodec::hevc, {0x2A, 0x01, 0xAF}, 0x03}, // CRA
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Bytes sample = {0, 0, 0, 1};
        sample.insert(sample.end(), rows[i].nal.begin(), rows[i].nal.end());
        const Bytes& headers = rows[i].codec == VideoCodec::hevc
                                   ? hevcHeaders
                                   : Bytes{0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2};
        const auto packet = VideoPacketizer::makeVideoPacket(sample, headers, 1, 0, rows[i].codec);
        ASSERT_TRUE(packet.has_value()) << "row " << i;
        EXPECT_EQ(packet->flags.rawValue, rows[i].flags) << "row " << i;
        if (rows[i].flags == 0) {
            Bytes expected = {0, 0, 0, static_cast<std::uint8_t>(rows[i].nal.size())};
            expected.insert(expected.end(), rows[i].nal.begin(), rows[i].nal.end());
            EXPECT_EQ(packet->payload, expected) << "row " << i;
        } else {
            EXPECT_EQ(packet->payload[0], rows[i].codec == VideoCodec::hevc ? 3 : 2) << "row " << i;
        }
    }
}

TEST(VideoPacketizerTest, SizeLimitsGiveNoPacket) {
    // Empty and start-code-only samples have no data.
    EXPECT_FALSE(VideoPacketizer::makeVideoPacket({}, {}, 1, 0, VideoCodec::h264));
    EXPECT_FALSE(VideoPacketizer::makeVideoPacket(Bytes{0, 0, 1}, {}, 1, 0, VideoCodec::h264));

    // A delta NAL whose length-prefixed form is exactly the payload limit passes; one more
    // byte, or any prefix on such a key frame, does not.
    const auto sampleOf = [](std::size_t nalBytes, std::uint8_t header) {
        Bytes sample(3 + nalBytes, 0x11);
        sample[0] = 0;
        sample[1] = 0;
        sample[2] = 1;
        sample[3] = header;
        return sample;
    };
    const std::size_t limit = VideoPacketizer::maxPayloadBytes - 4;
    EXPECT_TRUE(
        VideoPacketizer::makeVideoPacket(sampleOf(limit, 0x41), {}, 1, 0, VideoCodec::h264));
    EXPECT_FALSE(
        VideoPacketizer::makeVideoPacket(sampleOf(limit + 1, 0x41), {}, 1, 0, VideoCodec::h264));
    const Bytes headers = {0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2};
    EXPECT_FALSE(
        VideoPacketizer::makeVideoPacket(sampleOf(limit, 0x65), headers, 1, 0, VideoCodec::h264));
    // Without sets a key frame carries only the key flag.
    const auto bare =
        VideoPacketizer::makeVideoPacket(sampleOf(8, 0x65), {}, 1, 0, VideoCodec::h264);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->flags.rawValue, 0x01);
}

TEST(VideoPacketizerTest, MoreThan255ParameterSetsGiveNoPacket) {
    Bytes headers;
    for (int i = 0; i < 256; ++i) {
        headers.insert(headers.end(), {0, 0, 1, 0x68, static_cast<std::uint8_t>(i | 1)});
    }
    const Bytes sample = {0, 0, 1, 0x65, 0x88};
    EXPECT_FALSE(VideoPacketizer::makeVideoPacket(sample, headers, 1, 0, VideoCodec::h264));
    headers.resize(headers.size() - 5);
    const auto packet = VideoPacketizer::makeVideoPacket(sample, headers, 1, 0, VideoCodec::h264);
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->payload[0], 255);
}

} // namespace
