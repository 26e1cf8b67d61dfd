#include "PictureTestSupport.hpp"

#include "pipeline/CapturedFramePicture.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "pipeline/VideoEncoderError.hpp"
#include "platform/encode/fake/FakeCompressionSession.hpp"
#include "platform/fake/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using slatewick::pipeline::RealTimeVideoEncoder;
using slatewick::pipeline::VideoEncoder;
using slatewick::pipeline::VideoEncoderCancelled;
using slatewick::pipeline::VideoEncoderError;
using slatewick::platform::ManualExecutor;
using slatewick::platform::encode::Codec;
using slatewick::platform::encode::EncodedSample;
using slatewick::platform::encode::FakeCompressionSessionFactory;
using slatewick::protocol::Bytes;
using slatewick::protocol::VideoCodec;
using slatewick::protocol::VideoFramePacket;

const Bytes keySample = {0, 0, 0, 1, 0x65, 0x88};
const Bytes deltaSample = {0, 0, 0, 1, 0x41, 0x9A};
const Bytes headers = {0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE};

EncodedSample sampleOf(const Bytes& bytes) {
    EncodedSample sample;
    sample.annexB = bytes;
    sample.headers = headers;
    return sample;
}

// The encoder on a fake compressor whose encodes the test completes by hand, with idle
// refreshes on the virtual clock.
class FrameSubmissionTest : public testing::Test {
protected:
    void configure(bool idleRefresh = true, std::int64_t delayMs = 250) {
        VideoEncoder::SessionRequest request;
        request.width = 64;
        request.height = 32;
        request.preferredCodec = VideoCodec::h264;
        request.bitrateMbps = 42;
        request.idleRefreshEnabled = idleRefresh;
        request.idleRefreshDelayMs = delayMs;
        request.onEncodedPacket = [this](VideoFramePacket packet) {
            packets.push_back(std::move(packet));
        };
        request.onFailure = [this](std::int32_t status) {
            failures.push_back(status);
        };
        encoder.configureSession(std::move(request));
    }
    bool submit(std::uint64_t timestamp, bool busy = false,
                std::optional<std::uint64_t> generation = std::nullopt) {
        return encoder.submitFrame(picture.view(), timestamp, busy, generation);
    }
    slatewick::platform::encode::FakeCompressionSession& session() { return *factory->last; }

    ManualExecutor idle;
    std::shared_ptr<FakeCompressionSessionFactory> factory =
        std::make_shared<FakeCompressionSessionFactory>();
    RealTimeVideoEncoder encoder{factory, {2, 1}, idle, idle.clock()};
    slatewick::platform::encode::PictureBuffer picture =
        slatewick::pipeline::test::movingPicture(64, 32, 0);
    std::vector<VideoFramePacket> packets;
    std::vector<std::int32_t> failures;
};

TEST_F(FrameSubmissionTest, ConfigurationClampsThePresetAndSetsTheRealTimeLimits) {
    configure(true, 0);
    ASSERT_EQ(factory->configs.size(), 1U);
    const auto& config = factory->configs[0];
    EXPECT_EQ(config.bitsPerSecond, 42'000'000);
    EXPECT_EQ(config.maxBytesPerWindow, 7'875'000);
    EXPECT_EQ(config.framesPerSecond, 60);
    EXPECT_EQ(config.maxKeyFrameInterval, 120);
    EXPECT_EQ(encoder.appliedBitrate(), 42);
    EXPECT_EQ(encoder.idleRefreshDelayMs(), 100);
}

TEST_F(FrameSubmissionTest, HEVCFallsBackToH264AndAFailureOfBothReportsTheLastStatus) {
    factory->refused = {Codec::hevc};
    VideoEncoder::SessionRequest request;
    request.width = 64;
    request.height = 32;
    request.preferredCodec = VideoCodec::hevc;
    request.bitrateMbps = 120;
    encoder.configureSession(request);
    EXPECT_EQ(encoder.sessionCodec(), VideoCodec::h264);
    EXPECT_EQ(encoder.appliedBitrate(), 80);

    factory->refused = {Codec::hevc, Codec::h264};
    factory->refuseStatus = -12915;
    try {
        encoder.configureSession(request);
        FAIL() << "no error";
    } catch (const VideoEncoderError& error) {
        EXPECT_EQ(error.status(), -12915);
        EXPECT_STREQ(error.what(), "sessionCreationFailed(-12915)");
    }
    EXPECT_FALSE(encoder.sessionCodec().has_value());
    EXPECT_FALSE(submit(1));
}

TEST_F(FrameSubmissionTest, ARetirementDuringConfigurationCancelsIt) {
    factory->onOpen = [this] {
        encoder.invalidateSession();
    };
    EXPECT_THROW(configure(), VideoEncoderCancelled);
    EXPECT_FALSE(encoder.sessionCodec().has_value());
}

TEST_F(FrameSubmissionTest, TheThirdFrameInFlightIsHeldAndTheIdleRefreshEncodesIt) {
    configure();
    EXPECT_TRUE(submit(1000));
    EXPECT_TRUE(submit(2000));
    EXPECT_FALSE(submit(3000));
    EXPECT_EQ(encoder.preEncodeDropped(), 1U);
    EXPECT_EQ(session().pendingCount(), 2U);
    // The first is the forced key frame; the second asks for one too until a key frame is out.
    EXPECT_TRUE(session().pending()[0].forceKeyFrame);
    session().completeOldest(sampleOf(keySample));
    session().completeOldest(sampleOf(deltaSample));
    ASSERT_EQ(packets.size(), 2U);
    EXPECT_EQ(packets[0].flags.rawValue, 0x03);
    EXPECT_EQ(packets[1].flags.rawValue, 0x00);

    idle.advance(249ms);
    EXPECT_EQ(session().pendingCount(), 0U);
    idle.advance(1ms);
    ASSERT_EQ(session().pendingCount(), 1U);
    EXPECT_EQ(encoder.idleRefreshCount(), 1U);
    session().completeOldest(sampleOf(keySample));
    ASSERT_EQ(packets.size(), 3U);
    // A refresh carries the capture time of the retained frame.
    EXPECT_EQ(packets[2].captureTimestampNs, 3000U);
}

TEST_F(FrameSubmissionTest, ABusyTransportHoldsEveryFrameUntilCaptureRests) {
    configure(false, 0);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(submit(static_cast<std::uint64_t>(i), true));
        idle.advance(50ms);
    }
    EXPECT_EQ(session().encodeCount(), 0U);
    EXPECT_EQ(encoder.preEncodeDropped(), 5U);
    idle.advance(50ms);
    EXPECT_EQ(session().encodeCount(), 1U);
}

TEST_F(FrameSubmissionTest, TheIdleRefreshComesItsDelayAfterTheLastFrameHoweverManyCame) {
    configure(true, 250);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(submit(static_cast<std::uint64_t>(i + 1)));
        session().completeOldest(sampleOf(i == 0 ? keySample : deltaSample));
        idle.advance(200ms); // each frame pushes the refresh past the previous one's deadline
    }
    EXPECT_EQ(encoder.idleRefreshCount(), 0U);
    idle.advance(49ms);
    EXPECT_EQ(encoder.idleRefreshCount(), 0U);
    idle.advance(1ms);
    EXPECT_EQ(encoder.idleRefreshCount(), 1U);
    EXPECT_EQ(session().pendingCount(), 1U);
}

TEST_F(FrameSubmissionTest, PresentationTimesIncreaseStrictly) {
    configure();
    EXPECT_TRUE(submit(5000));
    session().completeOldest(sampleOf(keySample));
    EXPECT_TRUE(submit(5000));
    session().completeOldest(sampleOf(deltaSample));
    EXPECT_TRUE(submit(4000));
    const auto pending = session().pending();
    ASSERT_EQ(pending.size(), 1U);
    EXPECT_EQ(pending[0].pts, 5002);
}

TEST_F(FrameSubmissionTest, AKeyFrameRequestReencodesTheRetainedFrameAtOnce) {
    configure();
    EXPECT_TRUE(submit(1));
    session().completeOldest(sampleOf(keySample));
    encoder.requestKeyframe();
    idle.runUntilIdle();
    ASSERT_EQ(session().pendingCount(), 1U);
    EXPECT_TRUE(session().pending()[0].forceKeyFrame);
    EXPECT_EQ(encoder.idleRefreshCount(), 1U);
}

TEST_F(FrameSubmissionTest, AKeyFrameAlreadyInFlightDoesNotSatisfyALaterRequest) {
    configure();
    EXPECT_TRUE(submit(1));
    encoder.requestKeyframe();
    session().completeOldest(sampleOf(keySample));
    // The key frame predates the request: the retained frame is repaired 50 ms later.
    idle.advance(49ms);
    EXPECT_EQ(session().pendingCount(), 0U);
    idle.advance(1ms);
    EXPECT_EQ(session().pendingCount(), 1U);
}

TEST_F(FrameSubmissionTest, RecoveryBacksOffAndReportsAMalfunctionAfterFiveRepairs) {
    configure(false, 0);
    EXPECT_TRUE(submit(1));
    session().completeOldest(sampleOf(deltaSample)); // not the key frame asked for
    for (const auto delay : {50ms, 100ms, 200ms, 400ms, 800ms}) {
        idle.advance(delay - 1ms);
        ASSERT_EQ(session().pendingCount(), 0U);
        idle.advance(1ms);
        ASSERT_EQ(session().pendingCount(), 1U) << delay.count();
        EncodedSample dropped;
        dropped.dropped = true;
        session().completeOldest(dropped);
    }
    EXPECT_EQ(failures, std::vector<std::int32_t>{RealTimeVideoEncoder::malfunctionStatus});
    idle.advance(10s);
    EXPECT_EQ(session().pendingCount(), 0U);
}

TEST_F(FrameSubmissionTest, ARefusedEncodeIsReportedOnceAndTheNextSessionStreamsAgain) {
    configure();
    session().refuseStatus = -12903;
    EXPECT_FALSE(submit(1));
    EXPECT_FALSE(submit(2));
    EXPECT_EQ(failures, std::vector<std::int32_t>{-12903});
    // Recovery after a failure: the coordinator rebuilds, and the new session starts afresh.
    configure();
    EXPECT_TRUE(submit(3));
    EXPECT_TRUE(session().pending()[0].forceKeyFrame);
    session().completeOldest(sampleOf(keySample));
    EXPECT_EQ(packets.size(), 1U);
}

TEST_F(FrameSubmissionTest, WorkOfARetiredGenerationIsDropped) {
    configure();
    const auto old = encoder.generation();
    EXPECT_TRUE(submit(1));
    configure();
    EXPECT_NE(encoder.generation(), old);
    // A frame callback of the old pipeline, and the old session's late output.
    EXPECT_FALSE(submit(2, false, old));
    EXPECT_TRUE(submit(3, false, encoder.generation()));
    EXPECT_EQ(session().pendingCount(), 1U);
    session().completeOldest(sampleOf(keySample));
    ASSERT_EQ(packets.size(), 1U);
    EXPECT_EQ(packets[0].captureTimestampNs, 3U);
}

TEST_F(FrameSubmissionTest, ACapturedPictureIsKeptByHandleUntilTheEncoderLetsGo) {
    configure();
    slatewick::platform::PixelBufferPool captures(1);
    const std::uint8_t* pixels = nullptr;
    {
        const slatewick::pipeline::CapturedFrame frame{
            captures.acquire(64, 32, slatewick::platform::PixelFormat::nv12), 1, true};
        pixels = frame.image.plane(0);
        EXPECT_TRUE(
            encoder.submitFrame(slatewick::pipeline::pictureOf(frame), 1, false, std::nullopt));
    }
    // The compressor reads the captured pixels themselves, and capture cannot overwrite them
    // while the frame is in flight or kept for the idle refresh.
    EXPECT_EQ(session().pending()[0].picture.plane(0), pixels);
    EXPECT_FALSE(captures.acquire(64, 32, slatewick::platform::PixelFormat::nv12));
    session().completeOldest(sampleOf(keySample));
    EXPECT_FALSE(captures.acquire(64, 32, slatewick::platform::PixelFormat::nv12));
    encoder.invalidateSession();
    EXPECT_TRUE(captures.acquire(64, 32, slatewick::platform::PixelFormat::nv12));
}

TEST_F(FrameSubmissionTest, OutputOfASessionRetiredMeanwhileFindsNoCallback) {
    configure();
    EXPECT_TRUE(submit(1));
    const auto pending = session().pending();
    encoder.invalidateSession();
    pending[0].handler(sampleOf(keySample));
    EXPECT_TRUE(packets.empty());
    EXPECT_TRUE(failures.empty());
    idle.advance(10s);
    EXPECT_EQ(encoder.idleRefreshCount(), 0U);
}

} // namespace
