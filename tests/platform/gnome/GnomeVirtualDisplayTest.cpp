#include "platform/capture/CaptureBackend.hpp"
#include "platform/capture/gnome/GnomeCaptureBackend.hpp"
#include "platform/display/DisplayListBackend.hpp"
#include "platform/display/gnome/GnomeDisplayListBackend.hpp"
#include "platform/display/virtual/VirtualDisplayBackend.hpp"
#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "platform/gnome/GnomeTestEnvironment.hpp"
#include "platform/gnome/ScreenCastRegistry.hpp"
#include "platform/gnome/ScreenCastSession.hpp"
#include "platform/gnome/TestClient.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace slatewick::platform {
namespace {

using namespace std::chrono_literals;
using capture::CaptureRect;
using capture::StreamSettings;
using display::MonitorDescription;

// The iPad's screen.
constexpr std::int64_t iPadWidth = 2732;
constexpr std::int64_t iPadHeight = 2048;

// Runs the executor's work until pred holds or the time is up.
bool waitOn(ManualExecutor& executor, const std::function<bool()>& pred,
            std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        executor.runUntilIdle();
        if (pred()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    executor.runUntilIdle();
    return pred();
}

std::optional<MonitorDescription> find(const std::vector<MonitorDescription>& list,
                                       std::uint32_t id) {
    for (const auto& m : list) {
        if (m.id == id) {
            return m;
        }
    }
    return std::nullopt;
}

// The frames of one stream and how it ended, as the capture thread reports them.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<std::optional<std::string>> started;
    PixelBuffer last;
    int frames = 0;
    std::optional<std::string> stopped;
    bool stoppedByUser = false;
    // Set by a test's update completion (on the capture thread, like the frames): every later
    // picture must have this width.
    std::optional<std::int64_t> expectedWidth;
    int staleFrames = 0;

    capture::StreamCallbacks callbacks() {
        return {[this](std::optional<std::string> error) {
                    const std::scoped_lock lock(mutex);
                    started = std::move(error);
                    changed.notify_all();
                },
                [this](const PixelBuffer& image, bool) {
                    const std::scoped_lock lock(mutex);
                    last = image;
                    ++frames;
                    if (expectedWidth && image.width() != *expectedWidth) {
                        ++staleFrames;
                    }
                    changed.notify_all();
                },
                [this](std::string error) {
                    const std::scoped_lock lock(mutex);
                    stopped = std::move(error);
                    changed.notify_all();
                },
                [this](std::string reason) {
                    const std::scoped_lock lock(mutex);
                    stopped = std::move(reason);
                    stoppedByUser = true;
                    changed.notify_all();
                }};
    }

    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout = 20s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, pred);
    }
};

// The mean luma of a small square around (x, y) of an NV12 picture.
int lumaAt(const PixelBuffer& image, std::int64_t x, std::int64_t y) {
    int sum = 0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            sum += image.plane(0)[(y + dy) * image.stride(0) + x + dx];
        }
    }
    return sum / 25;
}

// Video-range BT.709 luma of the client's quadrants: red, green / blue, white.
bool showsPattern(const PixelBuffer& image) {
    if (!image) {
        return false;
    }
    const auto w = image.width();
    const auto h = image.height();
    const int expected[4] = {63, 173, 32, 235};
    const std::int64_t at[4][2] = {
        {w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
    for (int q = 0; q < 4; ++q) {
        if (std::abs(lumaAt(image, at[q][0], at[q][1]) - expected[q]) > 10) {
            return false;
        }
    }
    return true;
}

TEST(GnomeVirtualDisplayTest, MonitorAtTheIPadsSizeIsListedCapturedAndRemoved) {
    ManualExecutor executor;
    auto displays = display::makeDisplayListBackend({}, executor);
    ASSERT_NE(dynamic_cast<display::GnomeDisplayListBackend*>(displays.get()), nullptr);
    int topologyChanges = 0;
    displays->setNotices({[] {},
                          [&] {
                              ++topologyChanges;
                          }});
    const auto before = displays->monitors();
    ASSERT_EQ(before.size(), 1u);
    const double desktopRight = before[0].x + before[0].width;

    auto backend = display::makeVirtualDisplayBackend();
    ASSERT_NE(dynamic_cast<display::GnomeVirtualDisplayBackend*>(backend.get()), nullptr);
    std::atomic<int> terminations{0};
    auto virtualDisplay = backend->create(iPadWidth, iPadHeight, 60, [&] { ++terminations; });
    const auto rect = virtualDisplay->rect();
    EXPECT_EQ(rect.x, static_cast<std::int64_t>(desktopRight));
    EXPECT_EQ(rect.y, 0);
    EXPECT_EQ(rect.width, iPadWidth);
    EXPECT_EQ(rect.height, iPadHeight);

    ASSERT_TRUE(waitOn(executor, [&] { return topologyChanges > 0; }));
    const auto listed = find(displays->monitors(), virtualDisplay->displayID());
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(listed->x, static_cast<double>(rect.x));
    EXPECT_EQ(listed->y, 0.0);
    EXPECT_EQ(listed->pixelWidth, iPadWidth);
    EXPECT_EQ(listed->pixelHeight, iPadHeight);
    EXPECT_FALSE(listed->isMain);
    ASSERT_TRUE(listed->uuid.has_value());
    EXPECT_NE(listed->uuid, before[0].uuid);

    testsupport::PatternClient client(rect.x);
    ASSERT_TRUE(client.waitForLine("fullscreen", 20s).has_value());

    auto captureBackend = capture::makeCaptureBackend();
    ASSERT_NE(dynamic_cast<capture::GnomeCaptureBackend*>(captureBackend.get()), nullptr);
    EXPECT_TRUE(captureBackend->hasPermission());
    const CaptureRect whole{static_cast<double>(rect.x), 0, static_cast<double>(iPadWidth),
                            static_cast<double>(iPadHeight)};
    Recorder recorder;
    auto stream = captureBackend->startStream({whole, whole, iPadWidth, iPadHeight, 60, true},
                                              recorder.callbacks());
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.started.has_value(); }));
    ASSERT_EQ(*recorder.started, std::nullopt);
    EXPECT_TRUE(recorder.waitFor([&] { return showsPattern(recorder.last); }))
        << "frames: " << recorder.frames;

    // A crop of the right half at half the width: green over white, taken from the picture
    // that is already there (a still screen sends nothing new).
    StreamSettings right{whole,
                         {whole.x + iPadWidth / 2.0, 0, iPadWidth / 2.0, double(iPadHeight)},
                         iPadWidth / 4,
                         iPadHeight / 2,
                         60,
                         true};
    std::optional<std::optional<std::string>> updated;
    stream->updateConfiguration(right, [&](std::optional<std::string> error) {
        const std::scoped_lock lock(recorder.mutex);
        updated = std::move(error);
        recorder.changed.notify_all();
    });
    ASSERT_TRUE(recorder.waitFor([&] {
        return updated.has_value() && recorder.last && recorder.last.width() == iPadWidth / 4;
    }));
    EXPECT_EQ(*updated, std::nullopt);
    {
        const std::scoped_lock lock(recorder.mutex);
        const auto& image = recorder.last;
        EXPECT_NEAR(lumaAt(image, image.width() / 2, image.height() / 4), 173, 10);
        EXPECT_NEAR(lumaAt(image, image.width() / 2, 3 * image.height() / 4), 235, 10);
    }

    const auto id = virtualDisplay->displayID();
    const int changesBeforeRemoval = topologyChanges;
    virtualDisplay.reset();
    EXPECT_TRUE(recorder.waitFor([&] { return recorder.stopped.has_value(); }));
    ASSERT_TRUE(waitOn(executor, [&] {
        return topologyChanges > changesBeforeRemoval && !find(displays->monitors(), id);
    }));
    EXPECT_EQ(displays->monitors().size(), 1u);
    EXPECT_EQ(terminations.load(), 0) << "removing it ourselves is no termination";
}

// Mirror mode: a monitor that is not ours is recorded through a session of the stream's own,
// which ends with the stream.
TEST(GnomeVirtualDisplayTest, MirrorRecordsAnExistingMonitor) {
    ManualExecutor executor;
    auto displays = display::makeDisplayListBackend({}, executor);
    const auto list = displays->monitors();
    ASSERT_EQ(list.size(), 1u);
    const auto& monitor = list[0];
    testsupport::PatternClient client(static_cast<long>(monitor.x));
    ASSERT_TRUE(client.waitForLine("fullscreen", 20s).has_value());

    auto captureBackend = capture::makeCaptureBackend();
    const CaptureRect whole{monitor.x, monitor.y, monitor.width, monitor.height};
    Recorder recorder;
    auto stream = captureBackend->startStream(
        {whole, whole, monitor.pixelWidth, monitor.pixelHeight, 30, false}, recorder.callbacks());
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.started.has_value(); }));
    ASSERT_EQ(*recorder.started, std::nullopt);
    EXPECT_TRUE(recorder.waitFor([&] { return showsPattern(recorder.last); }))
        << "frames: " << recorder.frames;

    // A display that is nowhere on the desktop is refused at the start.
    Recorder nowhere;
    const CaptureRect away{50000, 0, 100, 100};
    auto refused =
        captureBackend->startStream({away, away, 100, 100, 30, false}, nowhere.callbacks());
    ASSERT_TRUE(nowhere.waitFor([&] { return nowhere.started.has_value(); }));
    EXPECT_NE(*nowhere.started, std::nullopt);
    stream.reset();
    EXPECT_EQ(displays->monitors().size(), 1u) << "recording a monitor adds none";
}

// A virtual display showing the test client, captured whole at a quarter of its pixels.
struct CapturedDisplay {
    explicit CapturedDisplay(bool animate, bool showsCursor = true)
        : backend(display::makeVirtualDisplayBackend()),
          virtualDisplay(backend->create(iPadWidth, iPadHeight, 60, [this] { ++terminations; })),
          rect(virtualDisplay->rect()),
          client(rect.x, animate), whole{static_cast<double>(rect.x), static_cast<double>(rect.y),
                                         static_cast<double>(rect.width),
                                         static_cast<double>(rect.height)} {
        if (!client.waitForLine("fullscreen", 20s)) {
            throw std::runtime_error("the test client did not cover the display");
        }
        stream = captureBackend->startStream(
            {whole, whole, iPadWidth / 2, iPadHeight / 2, 60, showsCursor}, recorder.callbacks());
    }

    // The stream reported its start without an error.
    bool started() {
        return recorder.waitFor([&] { return recorder.started.has_value(); }) &&
               *recorder.started == std::nullopt;
    }

    // The display's own screen-cast session, through which its input goes.
    std::shared_ptr<gnome::ScreenCastSession> displaySession() const {
        const auto hit =
            gnome::ScreenCastRegistry::shared().showing({rect.x, rect.y, rect.width, rect.height});
        return hit ? hit->session : nullptr;
    }

    // The pointer to a point of the display, in its pixels.
    void movePointer(double x, double y) const {
        const auto session = displaySession();
        session->notify("NotifyPointerMotionAbsolute",
                        g_variant_new("(sdd)", session->streamPath().c_str(), x, y));
    }

    std::optional<std::string> update(const StreamSettings& next) {
        std::optional<std::optional<std::string>> result;
        stream->updateConfiguration(next, [&](std::optional<std::string> error) {
            const std::scoped_lock lock(recorder.mutex);
            if (!error) {
                recorder.expectedWidth = next.width;
            }
            result = std::move(error);
            recorder.changed.notify_all();
        });
        if (!recorder.waitFor([&] { return result.has_value(); })) {
            return "the update never completed";
        }
        return *result;
    }

    std::unique_ptr<display::VirtualDisplayBackend> backend;
    std::atomic<int> terminations{0};
    std::unique_ptr<display::VirtualDisplay> virtualDisplay;
    display::VirtualDisplayRect rect;
    testsupport::PatternClient client;
    CaptureRect whole;
    std::unique_ptr<capture::CaptureBackend> captureBackend = capture::makeCaptureBackend();
    Recorder recorder;
    std::unique_ptr<capture::CaptureStream> stream;
};

// A picture converted under the old crop must not come after the update's completion: the
// owner arms its input geometry for the new crop with the first picture that follows.
TEST(GnomeVirtualDisplayTest, AfterACropUpdateOnlyPicturesOfTheNewCropArrive) {
    CapturedDisplay shown(true);
    auto& recorder = shown.recorder;
    ASSERT_TRUE(shown.started());
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames > 0; }));
    const CaptureRect right{shown.whole.x + iPadWidth / 2.0, 0, iPadWidth / 2.0,
                            static_cast<double>(iPadHeight)};
    for (int i = 0; i < 40; ++i) {
        SCOPED_TRACE(i);
        const bool half = i % 2 == 0;
        const StreamSettings next{shown.whole,
                                  half ? right : shown.whole,
                                  half ? iPadWidth / 4 : iPadWidth / 2,
                                  iPadHeight / 2,
                                  60,
                                  true};
        ASSERT_EQ(shown.update(next), std::nullopt);
        int after = 0;
        {
            const std::scoped_lock lock(recorder.mutex);
            after = recorder.frames;
        }
        // The client animates, so pictures keep coming; one converted under the old crop
        // would come first.
        ASSERT_TRUE(recorder.waitFor([&] { return recorder.frames >= after + 1; }));
    }
    const std::scoped_lock lock(recorder.mutex);
    EXPECT_EQ(recorder.staleFrames, 0);
}

// The sum of luma differences from the plain pattern around a point of a half-size picture.
int markAround(const PixelBuffer& image, std::int64_t x, std::int64_t y) {
    int sum = 0;
    for (std::int64_t dy = 0; dy < 12; ++dy) {
        for (std::int64_t dx = 0; dx < 12; ++dx) {
            sum += std::abs(image.plane(0)[(y + dy) * image.stride(0) + x + dx] - 235);
        }
    }
    return sum;
}

// The compositor fixes a stream's cursor mode when it makes the stream, and the display's own
// stream draws the cursor; hiding it must really hide it, not only say so.
TEST(GnomeVirtualDisplayTest, ACursorChangeIsAppliedToThePictures) {
    CapturedDisplay shown(false);
    auto& recorder = shown.recorder;
    ASSERT_TRUE(shown.started());
    ASSERT_NE(shown.displaySession(), nullptr);
    // The pointer in the white quadrant, at (3/4, 3/4) of the display.
    const double px = iPadWidth * 0.75, py = iPadHeight * 0.75;
    shown.movePointer(px, py);
    const auto cx = static_cast<std::int64_t>(px / 2), cy = static_cast<std::int64_t>(py / 2);
    const std::function<bool()> cursorShown = [&] {
        return recorder.last && markAround(recorder.last, cx, cy) > 500;
    };
    const std::function<bool()> cursorHidden = [&] {
        return recorder.last && showsPattern(recorder.last) &&
               markAround(recorder.last, cx, cy) < 100;
    };
    EXPECT_TRUE(recorder.waitFor(cursorShown)) << "the cursor is drawn when asked";

    for (const bool showsCursor : {false, true, false}) {
        SCOPED_TRACE(showsCursor);
        ASSERT_EQ(shown.update(
                      {shown.whole, shown.whole, iPadWidth / 2, iPadHeight / 2, 60, showsCursor}),
                  std::nullopt);
        // Wiggle the pointer so a stream that sends only changes sends a picture.
        shown.movePointer(px + 1, py);
        shown.movePointer(px, py);
        EXPECT_TRUE(recorder.waitFor(showsCursor ? cursorShown : cursorHidden));
    }
}

// The desktop's own "stop sharing" control makes the compositor close the session; that ends
// the capture as the user's choice, not as a failure.
TEST(GnomeVirtualDisplayTest, TheCompositorClosingTheSessionIsTheUsersStop) {
    CapturedDisplay shown(false);
    auto& recorder = shown.recorder;
    ASSERT_TRUE(shown.started());
    const auto session = shown.displaySession();
    ASSERT_NE(session, nullptr);
    session->notify("Stop", nullptr);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.stopped.has_value(); }));
    const std::scoped_lock lock(recorder.mutex);
    EXPECT_TRUE(recorder.stoppedByUser) << *recorder.stopped;
}

} // namespace
} // namespace slatewick::platform
