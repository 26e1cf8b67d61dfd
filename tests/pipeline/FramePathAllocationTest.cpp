#include "pipeline/CapturedFramePicture.hpp"
#include "pipeline/PlatformScreenCaptureEngine.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "pipeline/fake/FakeDisplayManager.hpp"
#include "platform/capture/fake/FakeCaptureBackend.hpp"
#include "platform/encode/libavcodec/LibavcodecSessionFactory.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "support/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace slatewick::pipeline {
namespace {

constexpr std::uint32_t displayID = 3;
constexpr int width = 320;
constexpr int height = 240;

// Captured frames through the capture engine into libx264 and out as packets, one at a time,
// without and with idle refreshes (whose timer is pushed back by every frame; the test never
// lets it fire). Allocations are counted on every thread of the process; the encoder library's
// own C allocations are not operator new and are not counted.
class FramePathAllocationTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ActiveDisplayInfo display;
        display.displayID = displayID;
        display.bounds = {0, 0, width, height};
        display.pixelWidth = width;
        display.pixelHeight = height;
        displays.list = {display};

        auto machine = platform::encode::LibavcodecSessionFactory::probeMachine();
        machine.hasRenderNode = false;
        encoder = std::make_unique<RealTimeVideoEncoder>(
            std::make_shared<platform::encode::LibavcodecSessionFactory>(machine),
            RealTimeVideoEncoder::Options{2, 2}, executor, executor.clock());
        VideoEncoder::SessionRequest request;
        request.width = width;
        request.height = height;
        request.preferredCodec = protocol::VideoCodec::h264;
        request.bitrateMbps = 10;
        request.idleRefreshEnabled = GetParam();
        request.idleRefreshDelayMs = 250;
        request.onEncodedPacket = [this](protocol::VideoFramePacket) {
            {
                const std::lock_guard guard(mutex);
                ++packets;
            }
            changed.notify_all();
        };
        encoder->configureSession(std::move(request));
        ASSERT_EQ(encoder->sessionCodec(), protocol::VideoCodec::h264);

        ScreenCaptureEngine::StartRequest start;
        start.displayID = displayID;
        start.width = width;
        start.height = height;
        const std::uint64_t generation = encoder->generation();
        engine.startStream(
            start, nullptr,
            [this, generation](const CapturedFrame& frame) {
                encoder->submitFrame(pictureOf(frame), frame.timestampNs, false, generation);
            },
            nullptr);
        executor.runUntilIdle();
        ASSERT_EQ(backend.streams.size(), 1U);
        backend.streams[0]->start();
        executor.runUntilIdle();
    }

    // Captures `count` frames of moving content, each after the previous one's packet.
    void captureFrames(int count) {
        for (int i = 0; i < count; ++i) {
            platform::PixelBuffer image = pool.acquire(width, height, platform::PixelFormat::nv12);
            ASSERT_TRUE(image);
            const int step = static_cast<int>(++frameNumber % 64);
            std::memset(image.plane(0), 40, static_cast<std::size_t>(image.stride(0) * height));
            for (int y = step; y < step + 64; ++y) {
                std::memset(image.plane(0) + y * image.stride(0) + step * 2, 220, 64);
            }
            std::memset(image.plane(1), 128,
                        static_cast<std::size_t>(image.stride(1) * height / 2));
            image.setColorRange(platform::ColorRange::video);
            executor.clock().advance(std::chrono::milliseconds(16));
            const int expected = packets + 1;
            backend.streams[0]->deliver(image);
            std::unique_lock guard(mutex);
            ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30),
                                         [&] { return packets >= expected; }));
        }
    }

    std::size_t allocationsOver(int frames) {
        const std::size_t before = testsupport::processAllocationCount();
        captureFrames(frames);
        return testsupport::processAllocationCount() - before;
    }

    platform::ManualExecutor executor;
    FakeDisplayManager displays;
    platform::capture::FakeCaptureBackend backend;
    PlatformScreenCaptureEngine engine{backend, displays, executor, executor.clock()};
    platform::PixelBufferPool pool{8};
    std::unique_ptr<RealTimeVideoEncoder> encoder;
    std::mutex mutex;
    std::condition_variable changed;
    int packets = 0;
    std::uint64_t frameNumber = 0;
};

TEST_P(FramePathAllocationTest, AWarmFrameAllocatesOnlyItsPacketWhateverTheFrameCount) {
    captureFrames(10); // the key frame, the pools and the encoder's queues fill here
    const std::size_t over20 = allocationsOver(20);
    const std::size_t over40 = allocationsOver(40);
    // The packet's payload leaves with the packet; nothing else on the way allocates.
    EXPECT_LE(over20, 20U);
    EXPECT_EQ(over40, 2 * over20);
}

INSTANTIATE_TEST_SUITE_P(IdleRefreshOffAndOn, FramePathAllocationTest, ::testing::Bool());

} // namespace
} // namespace slatewick::pipeline
