#include "XvfbPainter.hpp"
#include "pipeline/PlatformScreenCaptureEngine.hpp"
#include "pipeline/fake/FakeDisplayManager.hpp"
#include "platform/capture/x11/X11CaptureBackend.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "support/XvfbServer.hpp"

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace slatewick::pipeline {
namespace {

using namespace std::chrono_literals;
using testing::blue;
using testing::green;
using testing::luma;
using testing::Painter;
using testing::red;
using testing::Rgb;
using testing::videoWhite;
using testing::white;
using testsupport::XvfbServer;

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;

// Counts the streams it starts, so a test can tell a live update from a restart.
class CountingBackend final : public platform::capture::CaptureBackend {
public:
    explicit CountingBackend(const std::string& display) : inner_(display) {}
    std::atomic<int> starts{0};
    bool hasPermission() const override { return inner_.hasPermission(); }
    std::unique_ptr<platform::capture::CaptureStream>
    startStream(const platform::capture::StreamSettings& s,
                platform::capture::StreamCallbacks c) override {
        ++starts;
        return inner_.startStream(s, std::move(c));
    }

private:
    platform::capture::X11CaptureBackend inner_;
};

class X11CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        painter = std::make_unique<Painter>(server.display());
        painter->pattern();
        painter->movePointer(600, 20); // inside the green quadrant, away from what tests read
        backend = std::make_unique<CountingBackend>(server.display());
        ActiveDisplayInfo root;
        root.displayID = 1;
        root.uuid = "ROOT";
        root.bounds = {0, 0, screenWidth, screenHeight};
        root.pixelWidth = screenWidth;
        root.pixelHeight = screenHeight;
        root.isMain = true;
        displays.list = {root};
        engine = std::make_unique<PlatformScreenCaptureEngine>(*backend, displays, executor,
                                                               platform::Clock::system());
        engine->setStopHandler([this](std::optional<CaptureStopError> e) {
            const std::scoped_lock lock(mutex);
            stops.push_back(e);
            changed.notify_all();
        });
    }

    void TearDown() override {
        if (engine) {
            engine->stopStream();
            engine.reset();
        }
        executor.runUntilIdle();
    }

    void start(std::int64_t w, std::int64_t h, core::DisplayRect crop, bool cursor) {
        ScreenCaptureEngine::StartRequest r;
        r.displayID = 1;
        r.width = w;
        r.height = h;
        r.sourceRect = crop;
        r.showsCursor = cursor;
        engine->startStream(
            r,
            [this](std::uint64_t) {
                const std::scoped_lock lock(mutex);
                ++firstFrames;
            },
            [this](const CapturedFrame& f) {
                const std::scoped_lock lock(mutex);
                latest = f.image;
                ++frameCount;
                changed.notify_all();
            },
            [this](std::optional<ScreenCaptureError> e) { startResult = std::move(e); });
        ASSERT_TRUE(pumpUntil([&] { return startResult.has_value(); }));
        ASSERT_FALSE(startResult->has_value()) << startResult->value().text();
    }

    // Runs the main executor until the condition holds; false after a generous limit.
    template <typename P> bool pumpUntil(P condition) {
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (true) {
            executor.runUntilIdle();
            {
                std::unique_lock lock(mutex);
                if (condition()) {
                    return true;
                }
                if (std::chrono::steady_clock::now() > until) {
                    return false;
                }
                changed.wait_for(lock, 5ms);
            }
        }
    }

    // The next frame delivered after now that satisfies the check.
    platform::PixelBuffer frameWhere(const std::function<bool(const platform::PixelBuffer&)>& ok) {
        platform::PixelBuffer found;
        pumpUntil([&] {
            if (latest && ok(latest)) {
                found = latest;
                return true;
            }
            return false;
        });
        return found;
    }

    static int y(const platform::PixelBuffer& f, int x, int yPos) {
        return f.plane(0)[yPos * f.stride(0) + x];
    }
    static std::pair<int, int> cbcr(const platform::PixelBuffer& f, int x, int yPos) {
        const auto* row = f.plane(1) + (yPos / 2) * f.stride(1);
        return {row[(x / 2) * 2], row[(x / 2) * 2 + 1]};
    }
    // Every luma sample of the frame is within 2 of the value.
    static bool uniform(const platform::PixelBuffer& f, int value) {
        for (int r = 0; r < f.height(); ++r) {
            for (int c = 0; c < f.width(); ++c) {
                if (std::abs(y(f, c, r) - value) > 2) {
                    return false;
                }
            }
        }
        return true;
    }

    XvfbServer server{"640x480x24"};
    std::unique_ptr<Painter> painter;
    std::unique_ptr<CountingBackend> backend;
    platform::ManualExecutor executor;
    FakeDisplayManager displays;
    std::unique_ptr<PlatformScreenCaptureEngine> engine;

    std::mutex mutex;
    std::condition_variable changed;
    platform::PixelBuffer latest;
    int frameCount = 0;
    int firstFrames = 0;
    std::vector<std::optional<CaptureStopError>> stops;
    std::optional<std::optional<ScreenCaptureError>> startResult;
};

TEST_F(X11CaptureTest, ConvertsToVideoRangeBT709ScaledOrNot) {
    // Scaled down by the scaler, and at the screen's own size by the SIMD converter.
    for (const auto& [width, height] : {std::pair{320, 240}, std::pair{640, 480}}) {
        start(width, height, {0, 0, 1, 1}, false);
        const auto frame = frameWhere([&](const auto& f) { return f.width() == width; });
        ASSERT_TRUE(frame) << width;
        EXPECT_EQ(frame.height(), height);
        EXPECT_EQ(frame.colorRange(), platform::ColorRange::video);
        const int qx = width / 4;
        const int qy = height / 4;
        EXPECT_NEAR(y(frame, qx, qy), luma(red), 2) << width;
        EXPECT_NEAR(y(frame, 3 * qx, qy), luma(green), 2) << width;
        EXPECT_NEAR(y(frame, qx, 3 * qy), luma(blue), 2) << width;
        EXPECT_NEAR(y(frame, 3 * qx, 3 * qy), videoWhite, 1) << width;
        // BT.709 chroma of pure red: Cb 128 - 0.1006 * 255, Cr at the top of the video range.
        const auto [cb, cr] = cbcr(frame, qx, qy);
        EXPECT_NEAR(cb, 102, 2) << width;
        EXPECT_NEAR(cr, 240, 1) << width;
        const auto [whiteCb, whiteCr] = cbcr(frame, 3 * qx, 3 * qy);
        EXPECT_NEAR(whiteCb, 128, 1) << width;
        EXPECT_NEAR(whiteCr, 128, 1) << width;
    }
}

TEST_F(X11CaptureTest, CapturesOnlyTheCropScaledToTheOutputSize) {
    // The bottom-left quarter, then the top-right strip of red and green, at half size.
    start(160, 120, {0, 0.5, 0.5, 0.5}, false);
    const auto blueFrame = frameWhere([](const auto& f) { return uniform(f, luma(blue)); });
    ASSERT_TRUE(blueFrame) << "the crop is the blue quadrant only";
    EXPECT_EQ(blueFrame.width(), 160);

    start(320, 60, {0, 0, 1, 0.25}, false);
    const auto strip = frameWhere([](const auto& f) { return f.width() == 320; });
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip.height(), 60);
    EXPECT_NEAR(y(strip, 40, 30), luma(red), 2);
    EXPECT_NEAR(y(strip, 280, 30), luma(green), 2);
}

TEST_F(X11CaptureTest, ASourceOnePixelLargerThanTheEvenOutputIsCutNotScaled) {
    // 321x241 pixels of the red quadrant's corner, the last column green and the last row
    // blue: scaled to 320x240 they would bleed into the picture; cut, none of them is left.
    start(320, 240, {0, 0, 321.0 / screenWidth, 241.0 / screenHeight}, false);
    const auto frame = frameWhere([](const auto& f) { return f.width() == 320; });
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame.height(), 240);
    EXPECT_TRUE(uniform(frame, luma(red)));
}

TEST_F(X11CaptureTest, DrawsTheCursorOnlyWhenAsked) {
    painter->movePointer(100, 100); // inside the red quadrant
    start(320, 240, {0, 0, 0.5, 0.5}, false);
    ASSERT_TRUE(frameWhere([](const auto& f) { return uniform(f, luma(red)); }))
        << "without the cursor the crop is plain red";

    start(320, 240, {0, 0, 0.5, 0.5}, true);
    const auto withCursor = frameWhere([](const auto& f) { return !uniform(f, luma(red)); });
    ASSERT_TRUE(withCursor) << "the cursor is drawn into the picture";
    // Only near the pointer.
    EXPECT_NEAR(y(withCursor, 10, 10), luma(red), 2);
    EXPECT_NEAR(y(withCursor, 300, 220), luma(red), 2);

    // Moving the pointer alone brings a new picture with the cursor elsewhere.
    painter->movePointer(20, 20);
    ASSERT_TRUE(frameWhere([](const auto& f) {
        return uniform(f, luma(red)) == false && std::abs(y(f, 100, 100) - luma(red)) <= 2 &&
               std::abs(y(f, 20, 20) - luma(red)) > 2;
    }));
}

TEST_F(X11CaptureTest, DeliversFramesOnlyWhenThePictureChanges) {
    start(320, 240, {0, 0, 1, 1}, false);
    ASSERT_TRUE(pumpUntil([&] { return frameCount >= 1; }));
    std::this_thread::sleep_for(200ms); // an idle screen at 60 fps would give about 12 frames
    int idleFrames = 0;
    {
        const std::scoped_lock lock(mutex);
        idleFrames = frameCount - 1;
    }
    EXPECT_EQ(idleFrames, 0);
    painter->fill(0, 0, 320, 240, white);
    ASSERT_TRUE(frameWhere([](const auto& f) { return std::abs(y(f, 80, 60) - videoWhite) <= 1; }))
        << "a change of the screen brings a new frame";
}

TEST_F(X11CaptureTest, AppliesALiveCropChangeWithoutRestartingTheStream) {
    start(160, 120, {0, 0, 1, 1}, false);
    ASSERT_TRUE(pumpUntil([&] { return frameCount >= 1; }));
    bool cropFirstFrame = false;
    engine->setDesiredSourceRect({0.5, 0.5, 0.5, 0.5}, [&](std::uint64_t) {
        const std::scoped_lock lock(mutex);
        cropFirstFrame = true;
    });
    ASSERT_TRUE(frameWhere([](const auto& f) { return uniform(f, videoWhite); }))
        << "the white quadrant fills the frame";
    EXPECT_TRUE(cropFirstFrame);
    EXPECT_EQ(backend->starts.load(), 1);
}

TEST_F(X11CaptureTest, TheXServerGoingAwayEndsCaptureThroughTheStopHandler) {
    start(160, 120, {0, 0, 1, 1}, false);
    ASSERT_TRUE(pumpUntil([&] { return frameCount >= 1; }));
    server.kill();
    ASSERT_TRUE(pumpUntil([&] { return !stops.empty(); }));
    ASSERT_TRUE(stops[0].has_value());
    EXPECT_EQ(stops[0]->description, "The X connection failed");
    EXPECT_FALSE(stops[0]->stoppedByUser);
}

TEST_F(X11CaptureTest, AStartOnAMissingServerFails) {
    server.kill();
    platform::capture::X11CaptureBackend gone(server.display());
    EXPECT_FALSE(gone.hasPermission());
}

} // namespace
} // namespace slatewick::pipeline
