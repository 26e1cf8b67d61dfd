#include "platform/capture/gnome/GnomeCaptureBackend.hpp"
#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/gnome/GnomeTestEnvironment.hpp"
#include "platform/gnome/MutterBus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace slatewick::platform {
namespace {

using namespace std::chrono_literals;

// The compositor going away while a virtual display streams is the system ending the display:
// its termination handler runs once, and the capture stream of it stops with a reason.
TEST(CompositorEndTest, EndingTheCompositorEndsTheDisplayAndItsCapture) {
    auto bus = gnome::MutterBus::shared();
    display::GnomeVirtualDisplayBackend backend(bus);
    std::mutex mutex;
    std::condition_variable changed;
    int terminations = 0;
    std::optional<std::string> started;
    std::optional<std::string> stopped;
    bool startedReported = false;
    bool stoppedByUser = false;
    auto display = backend.create(800, 600, 60, [&] {
        const std::scoped_lock lock(mutex);
        ++terminations;
        changed.notify_all();
    });
    const auto rect = display->rect();
    const capture::CaptureRect whole{static_cast<double>(rect.x), static_cast<double>(rect.y), 800,
                                     600};
    capture::GnomeCaptureBackend captureBackend(bus);
    auto stream = captureBackend.startStream({whole, whole, 800, 600, 60, true},
                                             {[&](std::optional<std::string> error) {
                                                  const std::scoped_lock lock(mutex);
                                                  started = std::move(error);
                                                  startedReported = true;
                                                  changed.notify_all();
                                              },
                                              [](const PixelBuffer&, bool) {},
                                              [&](std::string error) {
                                                  const std::scoped_lock lock(mutex);
                                                  stopped = std::move(error);
                                                  changed.notify_all();
                                              },
                                              [&](std::string reason) {
                                                  const std::scoped_lock lock(mutex);
                                                  stopped = std::move(reason);
                                                  stoppedByUser = true;
                                                  changed.notify_all();
                                              }});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 20s, [&] { return startedReported; }));
        ASSERT_EQ(started, std::nullopt);
    }

    testsupport::gnomeCompositor->killCompositor();

    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return terminations > 0 && stopped; }))
        << "terminations " << terminations << ", stopped " << stopped.value_or("(no)");
    lock.unlock();
    stream.reset();
    display.reset();
    EXPECT_EQ(terminations, 1);
    EXPECT_FALSE(stoppedByUser) << "a compositor that dies is no user's stop";
}

} // namespace
} // namespace slatewick::platform
