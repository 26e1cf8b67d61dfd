#include "PictureTestSupport.hpp"

#include "pipeline/CapturedFramePicture.hpp"
#include "pipeline/QualityPresetConfig.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "platform/encode/EncoderSelection.hpp"
#include "platform/encode/libavcodec/LibavcodecCompressionSession.hpp"
#include "platform/encode/libavcodec/LibavcodecDecoder.hpp"
#include "platform/encode/libavcodec/LibavcodecSessionFactory.hpp"
#include "platform/fake/LogCapture.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "protocol/VideoFrameFlags.hpp"
#include "sim-ipad/VideoPayloadReader.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <variant>
#include <vector>

// libx265 keeps a few allocations of every opened encoder after it is closed (its parameter
// strings and frame filters); they are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265.so\n";
}

// libx265's worker threads hand work to each other through the library's own atomics, which
// ThreadSanitizer cannot see in an uninstrumented library: now and then it reports the
// library's buffers as raced between its own threads.
extern "C" const char* __tsan_default_suppressions() {
    return "race:libx265.so\n";
}

namespace {

using namespace std::chrono_literals;
using slatewick::pipeline::RealTimeVideoEncoder;
using slatewick::pipeline::VideoEncoder;
using slatewick::pipeline::test::lumaPSNR;
using slatewick::pipeline::test::movingPicture;
using slatewick::pipeline::test::PacketSink;
using slatewick::platform::ManualExecutor;
using slatewick::platform::encode::Codec;
using slatewick::platform::encode::EncoderAvailability;
using slatewick::platform::encode::LibavcodecCompressionSession;
using slatewick::platform::encode::LibavcodecDecoder;
using slatewick::platform::encode::LibavcodecSessionFactory;
using slatewick::protocol::VideoCodec;
using slatewick::protocol::VideoFrameFlags;
using slatewick::protocol::VideoFramePacket;

struct SoftwareCodec {
    VideoCodec codec;
    const char* encoder;
};

std::shared_ptr<LibavcodecSessionFactory> softwareFactory() {
    auto machine = LibavcodecSessionFactory::probeMachine();
    machine.hasRenderNode = false;
    machine.allowSoftwareHEVC = true;
    return std::make_shared<LibavcodecSessionFactory>(machine);
}

class SoftwareEncoderTest : public testing::TestWithParam<SoftwareCodec> {
protected:
    void SetUp() override {
        const auto machine = LibavcodecSessionFactory::probeMachine();
        // A missing software encoder is a broken build machine, never a reason to skip.
        ASSERT_NE(std::ranges::find(machine.encoders, GetParam().encoder), machine.encoders.end())
            << GetParam().encoder << " is not in this libavcodec";
    }

    void configure(std::int32_t width, std::int32_t height, std::int64_t mbps) {
        VideoEncoder::SessionRequest request;
        request.width = width;
        request.height = height;
        request.preferredCodec = GetParam().codec;
        request.bitrateMbps = mbps;
        request.fps = 60;
        request.onEncodedPacket = [this](VideoFramePacket packet) {
            sink.add(std::move(packet));
        };
        request.onFailure = [this](std::int32_t status) {
            sink.fail(status);
        };
        encoder.configureSession(std::move(request));
    }

    // Submits one frame and waits for its packet, so the in-flight limit never holds it back.
    void encodeOne(const slatewick::platform::encode::PictureBuffer& picture,
                   std::uint64_t timestamp) {
        const auto before = sink.packets().size();
        ASSERT_TRUE(encoder.submitFrame(picture.view(), timestamp, false, std::nullopt));
        ASSERT_TRUE(sink.waitFor(before + 1));
    }

    ManualExecutor idle;
    PacketSink sink;
    RealTimeVideoEncoder encoder{softwareFactory(), {2, 2}, idle, idle.clock()};
};

TEST_P(SoftwareEncoderTest, DecodedPicturesMatchTheInputAndKeyFramesCarryTheParameterSets) {
    configure(320, 240, 10);
    ASSERT_EQ(encoder.sessionCodec(), GetParam().codec);
    constexpr int frames = 6;
    std::vector<slatewick::platform::encode::PictureBuffer> inputs;
    for (int i = 0; i < frames; ++i) {
        inputs.push_back(movingPicture(320, 240, i));
        encodeOne(inputs.back(), 1'000'000'000ULL + static_cast<std::uint64_t>(i) * 16'666'667);
    }
    LibavcodecDecoder decoder(GetParam().codec == VideoCodec::hevc ? Codec::hevc : Codec::h264);
    const auto packets = sink.packets();
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const auto& packet = packets[static_cast<std::size_t>(i)];
        EXPECT_EQ(packet.frameSeq, static_cast<std::uint64_t>(i + 1));
        EXPECT_EQ(packet.codec, GetParam().codec);
        // Only the first frame is a key frame, and only it carries the parameter sets.
        const bool first = i == 0;
        EXPECT_EQ(packet.flags.rawValue, first ? 0x03 : 0x00) << "frame " << i;
        const auto read = slatewick::simipad::readVideoPayload(packet);
        ASSERT_TRUE(std::holds_alternative<slatewick::simipad::VideoPayload>(read))
            << std::get<std::string>(read);
        const auto& payload = std::get<slatewick::simipad::VideoPayload>(read);
        if (first) {
            EXPECT_GE(payload.parameterSets.size(), GetParam().codec == VideoCodec::hevc ? 3U : 2U);
        }
        const auto decoded = decoder.decode(payload.parameterSets, payload.units);
        ASSERT_TRUE(decoded.has_value()) << "frame " << i;
        // Ultrafast at 10 Mbit/s on this small smooth picture gives well above 40 dB; a
        // picture in the wrong plane order, shifted or of another frame is below 20.
        EXPECT_GT(lumaPSNR(*decoded, inputs[static_cast<std::size_t>(i)]), 35.0) << "frame " << i;
    }
    EXPECT_TRUE(sink.failures().empty());
}

TEST_P(SoftwareEncoderTest, AKeyFrameRequestGivesAKeyPictureTheDecoderCanStartFrom) {
    configure(320, 240, 10);
    for (int i = 0; i < 4; ++i) {
        encodeOne(movingPicture(320, 240, i), 1'000'000'000ULL + static_cast<std::uint64_t>(i));
    }
    encoder.requestKeyframe();
    // The request re-encodes the retained frame at once on the idle queue.
    idle.runUntilIdle();
    ASSERT_TRUE(sink.waitFor(5));
    encodeOne(movingPicture(320, 240, 9), 2'000'000'000ULL);
    const auto packets = sink.packets();
    ASSERT_EQ(packets.size(), 6U);
    EXPECT_EQ(packets[4].flags.rawValue, 0x03);
    EXPECT_EQ(packets[4].captureTimestampNs, 1'000'000'003ULL);
    EXPECT_EQ(encoder.idleRefreshCount(), 1U);
    EXPECT_EQ(packets[5].flags.rawValue, 0x00);

    // A fresh decoder that starts at the requested key frame shows the picture.
    LibavcodecDecoder decoder(GetParam().codec == VideoCodec::hevc ? Codec::hevc : Codec::h264);
    const auto key = std::get<slatewick::simipad::VideoPayload>(
        slatewick::simipad::readVideoPayload(packets[4]));
    const auto decoded = decoder.decode(key.parameterSets, key.units);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_GT(lumaPSNR(*decoded, movingPicture(320, 240, 3)), 35.0);
}

INSTANTIATE_TEST_SUITE_P(BothSoftwareCodecs, SoftwareEncoderTest,
                         testing::Values(SoftwareCodec{VideoCodec::h264, "libx264"},
                                         SoftwareCodec{VideoCodec::hevc, "libx265"}),
                         [](const auto& info) { return std::string(info.param.encoder); });

TEST(LibavcodecEncoderTest, TheBitRateOfThePresetHoldsOverSecondsOfMovingContent) {
    ManualExecutor idle;
    PacketSink sink;
    RealTimeVideoEncoder encoder{softwareFactory(), {2, 4}, idle, idle.clock()};
    VideoEncoder::SessionRequest request;
    request.width = 1280;
    request.height = 720;
    request.preferredCodec = VideoCodec::h264;
    const auto preset =
        slatewick::pipeline::qualityPreset(slatewick::protocol::QualityMode::lowLatency);
    request.bitrateMbps = preset.bitrateMbps;
    request.fps = preset.fps;
    request.onEncodedPacket = [&](VideoFramePacket packet) {
        sink.add(std::move(packet));
    };
    encoder.configureSession(std::move(request));
    ASSERT_EQ(encoder.appliedBitrate(), 25);

    // Three seconds at 60 fps of textured content that would take far more than the target.
    constexpr int frames = 180;
    for (int i = 0; i < frames; ++i) {
        const auto picture = movingPicture(1280, 720, i, true);
        ASSERT_TRUE(encoder.submitFrame(
            picture.view(), static_cast<std::uint64_t>(i) * 16'666'667ULL, false, std::nullopt));
        ASSERT_TRUE(sink.waitFor(static_cast<std::size_t>(i + 1)));
    }
    std::size_t bytes = 0;
    for (const auto& packet : sink.packets()) {
        bytes += packet.payload.size();
    }
    const double mbps = static_cast<double>(bytes) * 8 / 3.0 / 1e6;
    std::printf("measured %.1f Mbit/s\n", mbps);
    EXPECT_GT(mbps, 25 * 0.8) << mbps;
    EXPECT_LT(mbps, 25 * 1.2) << mbps;
}

TEST(LibavcodecEncoderTest, FullRangeCapturedFramesAreSentInTheVideoRangeTheStreamIsTaggedWith) {
    ManualExecutor idle;
    PacketSink sink;
    RealTimeVideoEncoder encoder{softwareFactory(), {2, 1}, idle, idle.clock()};
    VideoEncoder::SessionRequest request;
    request.width = 320;
    request.height = 240;
    request.preferredCodec = VideoCodec::h264;
    request.bitrateMbps = 10;
    request.onEncodedPacket = [&](VideoFramePacket packet) {
        sink.add(std::move(packet));
    };
    encoder.configureSession(std::move(request));

    // Capture delivers full-range NV12: black is 0 and white 255, chroma neutral at 128.
    slatewick::platform::PixelBufferPool pool;
    slatewick::pipeline::CapturedFrame frame;
    frame.image = pool.acquire(320, 240, slatewick::platform::PixelFormat::nv12);
    frame.timestampNs = 1;
    for (std::int64_t y = 0; y < 240; ++y) {
        std::fill_n(frame.image.plane(0) + y * frame.image.stride(0), 320,
                    static_cast<std::uint8_t>(y < 120 ? 0 : 255));
    }
    for (std::int64_t y = 0; y < 120; ++y) {
        std::fill_n(frame.image.plane(1) + y * frame.image.stride(1), 320, std::uint8_t{128});
    }
    ASSERT_TRUE(encoder.submitFrame(slatewick::pipeline::pictureOf(frame), 1, false,
                                    0 + encoder.generation()));
    ASSERT_TRUE(sink.waitFor(1));
    const auto packets = sink.packets();
    const auto payload = std::get<slatewick::simipad::VideoPayload>(
        slatewick::simipad::readVideoPayload(packets[0]));
    LibavcodecDecoder decoder(Codec::h264);
    const auto decoded = decoder.decode(payload.parameterSets, payload.units);
    ASSERT_TRUE(decoded);
    EXPECT_NEAR(decoded->planes[0][20 * 320 + 20], 16, 3);
    EXPECT_NEAR(decoded->planes[0][220 * 320 + 20], 235, 3);
}

TEST(LibavcodecEncoderTest, ARefusedEncoderOptionIsLoggedWithItsStatus) {
    const AVCodec* x264 = avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(x264, nullptr) << "libx264 is not in this libavcodec";
    AVCodecContext* context = avcodec_alloc_context3(x264);
    ASSERT_NE(context, nullptr);
    struct Case {
        const char* key;
        const char* value;
        int status;
    };
    const Case cases[] = {
        {"forced-idr", "1", 0},
        {"no-such-option", "1", AVERROR_OPTION_NOT_FOUND},
        {"forced-idr", "sometimes", AVERROR(EINVAL)},
    };
    for (const auto& c : cases) {
        const slatewick::platform::LogCapture log;
        EXPECT_EQ(LibavcodecCompressionSession::setEncoderOption(context, c.key, c.value), c.status)
            << c.key;
        const auto entries = log.entries();
        if (c.status == 0) {
            EXPECT_TRUE(entries.empty()) << c.key;
            continue;
        }
        ASSERT_EQ(entries.size(), 1U) << c.key;
        EXPECT_EQ(entries[0].level, slatewick::platform::LogLevel::error);
        EXPECT_EQ(entries[0].category, "Encoder");
        EXPECT_EQ(entries[0].message,
                  fmt::format("Encoder property {} rejected ({})", c.key, c.status));
    }
    avcodec_free_context(&context);
}

TEST(EncoderSelectionTest, HardwareComesFirstAndSoftwareHEVCOnlyWhenAllowed) {
    using slatewick::platform::encode::encoderCandidates;
    const std::vector<std::string> all = {"hevc_vaapi", "h264_vaapi", "hevc_nvenc",
                                          "h264_nvenc", "libx265",    "libx264"};
    struct Row {
        EncoderAvailability machine;
        Codec codec;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        {{all, true, false}, Codec::hevc, {"hevc_vaapi", "hevc_nvenc"}},
        {{all, false, false}, Codec::hevc, {"hevc_nvenc"}},
        {{all, true, false}, Codec::h264, {"h264_vaapi", "h264_nvenc", "libx264"}},
        // This machine: software only, so HEVC has no candidate and the caller takes H.264.
        {{{"libx265", "libx264"}, false, false}, Codec::hevc, {}},
        {{{"libx265", "libx264"}, false, false}, Codec::h264, {"libx264"}},
        {{{"libx265", "libx264"}, false, true}, Codec::hevc, {"libx265"}},
        {{{"hevc_vaapi"}, false, false}, Codec::hevc, {}},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(encoderCandidates(rows[i].codec, rows[i].machine), rows[i].expected)
            << "row " << i;
    }
}

TEST(EncoderSelectionTest, WithoutHardwareHEVCThisMachineStreamsH264FromLibx264) {
    ManualExecutor idle;
    auto machine = LibavcodecSessionFactory::probeMachine();
    machine.hasRenderNode = false;
    RealTimeVideoEncoder encoder{
        std::make_shared<LibavcodecSessionFactory>(machine), {2, 1}, idle, idle.clock()};
    VideoEncoder::SessionRequest request;
    request.width = 64;
    request.height = 64;
    request.preferredCodec = VideoCodec::hevc;
    request.bitrateMbps = 10;
    encoder.configureSession(std::move(request));
    EXPECT_EQ(encoder.sessionCodec(), VideoCodec::h264);
}

} // namespace
