/*
 * One test takes a virtual display from creation through listing and capture to release. The
 * display manager, controller and capture engine share one ManualExecutor, so whatever they queue
 * there runs only while the test thread drains it, which pumpUntil does. The display id from
 * createDisplay ties the stages together: it finds the list entry, whose left edge places the
 * client, and names what to capture.
 */
#include "pipeline/PlatformDisplayManager.hpp"
#include "pipeline/PlatformScreenCaptureEngine.hpp"
#include "pipeline/PlatformVirtualDisplayController.hpp"
#include "platform/Clock.hpp"
#include "platform/capture/CaptureBackend.hpp"
#include "platform/display/DisplayListBackend.hpp"
#include "platform/display/virtual/VirtualDisplayBackend.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "platform/gnome/TestClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace slatewick::pipeline {
namespace {

using namespace std::chrono_literals;

// Drains the executor before each test of the predicate, which runs on the calling thread. The
// deadline is checked only between rounds, so a predicate that blocks can outlast the 30 seconds.
bool pumpUntil(platform::ManualExecutor& executor, const std::function<bool()>& pred) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        executor.runUntilIdle();
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The screen pipeline's own classes, unchanged, on the backends the factories choose under the
// compositor: extend mode makes the display, the display list shows it, the capture engine
// streams the client on it, and releasing the display takes it out of the list.
TEST(GnomePipelineTest, ExtendModeRunsOnTheCompositorsBackends) {
    platform::ManualExecutor executor;
    auto listBackend = platform::display::makeDisplayListBackend({}, executor);
    ASSERT_NE(listBackend, nullptr);
    PlatformDisplayManager displays(*listBackend, executor);
    PlatformVirtualDisplayController controller(executor,
                                                platform::display::makeVirtualDisplayBackend());
    const auto handle = controller.createDisplay(2732, 2048, 60);
    EXPECT_EQ(handle.pixelWidth, 2732);
    EXPECT_EQ(handle.pixelHeight, 2048);

    // Searches the list afresh on each call, so the same lambda can wait for the display to appear
    // and later to vanish.
    const auto listed = [&]() -> std::optional<ActiveDisplayInfo> {
        for (const auto& d : displays.displays()) {
            if (d.displayID == handle.displayID) {
                return d;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(pumpUntil(executor, [&] { return listed().has_value(); }));
    EXPECT_EQ(listed()->bounds.width, 2732);
    EXPECT_FALSE(listed()->uuid.empty());

    testsupport::PatternClient client(static_cast<long>(listed()->bounds.x));
    ASSERT_TRUE(client.waitForLine("fullscreen", 20s).has_value());

    auto captureBackend = platform::capture::makeCaptureBackend();
    ASSERT_NE(captureBackend, nullptr);
    PlatformScreenCaptureEngine capture(*captureBackend, displays, executor,
                                        platform::Clock::system());
    std::mutex mutex;
    platform::PixelBuffer last;
    ScreenCaptureEngine::StartRequest request;
    request.displayID = handle.displayID;
    // Half the display each way (2732 / 2 = 1366, 2048 / 2 = 1024), so a frame of this width has
    // been scaled.
    request.width = 1366;
    request.height = 1024;
    // The outer optional is empty until the callback has run; the inner one is empty when the
    // start succeeded.
    std::optional<std::optional<ScreenCaptureError>> started;
    capture.startStream(
        request, {},
        [&](const CapturedFrame& frame) {
            const std::scoped_lock lock(mutex);
            last = frame.image;
        },
        [&](std::optional<ScreenCaptureError> error) { started = error; });
    ASSERT_TRUE(pumpUntil(executor, [&] { return started.has_value(); }));
    ASSERT_EQ(*started, std::nullopt);
    // Top right green, bottom left blue, in BT.709 video-range luma (BT.601's would be 145 and
    // 41), at the scaled size.
    ASSERT_TRUE(pumpUntil(executor,
                          [&] {
                              const std::scoped_lock lock(mutex);
                              // A missing frame or one of another width means keep waiting, not
                              // failure.
                              if (!last || last.width() != 1366) {
                                  return false;
                              }
                              const auto y = [&](int x, int yy) {
                                  return last.plane(0)[yy * last.stride(0) + x];
                              };
                              // The points are quadrant centres: 1024 of 1366 across and 256 of
                              // 1024 down, then 341 and 768. Green passes from 162 to 184, which
                              // shuts out 145; blue passes from 21 to 43, so green is what tells
                              // the two matrices apart.
                              return std::abs(y(1024, 256) - 173) < 12 &&
                                     std::abs(y(341, 768) - 32) < 12;
                          }))
        << [&] {
               const std::scoped_lock lock(mutex);
               return last ? std::to_string(last.width()) + "x" + std::to_string(last.height()) +
                                 " " + std::to_string(last.plane(0)[256 * last.stride(0) + 1024]) +
                                 " " + std::to_string(last.plane(0)[768 * last.stride(0) + 341])
                           : std::string("no frame");
           }();
    // The frame handler refers to locals declared after the engine, which are destroyed before it,
    // so the stream ends here first.
    capture.stopStream();

    controller.releaseVirtualDisplay();
    EXPECT_TRUE(pumpUntil(executor, [&] { return !listed().has_value(); }));
}

} // namespace
} // namespace slatewick::pipeline
