#include "platform/capture/CaptureBackend.hpp"
#include "platform/capture/gnome/GnomeCaptureBackend.hpp"
#include "platform/display/DisplayListBackend.hpp"
#include "platform/display/gnome/GnomeDisplayListBackend.hpp"
#include "platform/display/virtual/VirtualDisplayBackend.hpp"
#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "platform/gnome/GnomeTestEnvironment.hpp"
#include "platform/gnome/TestClient.hpp"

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
                    changed.notify_all();
                },
                [this](std::string error) {
                    const std::scoped_lock lock(mutex);
                    stopped = std::move(error);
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

} // namespace
} // namespace slatewick::platform
