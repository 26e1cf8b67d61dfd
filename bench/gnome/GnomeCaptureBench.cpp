// Capture and conversion to NV12 of a changing 1920x1080 screen on the GNOME compositor (its
// PipeWire stream of a virtual monitor showing an animated client) against the X11 path under
// Xvfb, in the same run: this process's CPU time per delivered frame, and the ratio. The copy
// into shared memory happens in the server's process on X11 and in ours on GNOME, so the
// ratio is what the host itself pays.

#include "platform/capture/gnome/GnomeCaptureBackend.hpp"
#include "platform/capture/x11/X11CaptureBackend.hpp"
#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "platform/gnome/TestClient.hpp"
#include "support/GnomeCompositor.hpp"
#include "support/XvfbServer.hpp"

#include <xcb/xcb.h>

#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>

namespace {

using namespace slatewick;
using namespace std::chrono_literals;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int warmFrames = 20;
constexpr int measuredFrames = 200;

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// CPU milliseconds of this process per frame the stream delivers while `change` keeps the
// screen changing (called after every frame); a negative value when the stream stalled.
double cpuPerFrame(platform::capture::CaptureBackend& backend,
                   const platform::capture::CaptureRect& rect,
                   const std::function<void()>& change) {
    std::mutex mutex;
    std::condition_variable cv;
    int frames = 0;
    platform::capture::StreamSettings settings;
    settings.display = rect;
    settings.source = rect;
    settings.width = width;
    settings.height = height;
    settings.frameRate = 60;
    settings.showsCursor = false;
    platform::capture::StreamCallbacks callbacks;
    callbacks.onStarted = [](std::optional<std::string> error) {
        if (error) {
            std::fprintf(stderr, "capture did not start: %s\n", error->c_str());
        }
    };
    callbacks.onFrame = [&](const platform::PixelBuffer&, bool) {
        const std::scoped_lock lock(mutex);
        ++frames;
        cv.notify_all();
    };
    callbacks.onStop = [](std::string) {
    };
    auto stream = backend.startStream(settings, std::move(callbacks));
    const auto waitFrames = [&](int n) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, 20s, [&] { return frames >= n; });
    };
    for (int i = 1; i <= warmFrames; ++i) {
        change();
        if (!waitFrames(i)) {
            std::fprintf(stderr, "stalled after %d frames\n", frames);
            return -1;
        }
    }
    const double before = processCpuMs();
    for (int i = 1; i <= measuredFrames; ++i) {
        change();
        if (!waitFrames(warmFrames + i)) {
            return -1;
        }
    }
    return (processCpuMs() - before) / measuredFrames;
}

double x11CpuPerFrame() {
    testsupport::XvfbServer server("1920x1080x24");
    xcb_connection_t* painter = xcb_connect(server.display().c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(painter)).data->root;
    const xcb_gcontext_t gc = xcb_generate_id(painter);
    xcb_create_gc(painter, gc, root, 0, nullptr);
    std::uint32_t pixel = 0;
    platform::capture::X11CaptureBackend backend(server.display());
    const double ms = cpuPerFrame(backend, {0, 0, width, height}, [&] {
        ++pixel;
        xcb_put_image(painter, XCB_IMAGE_FORMAT_Z_PIXMAP, root, gc, 1, 1, 0, 0, 0, 24, 4,
                      reinterpret_cast<const std::uint8_t*>(&pixel));
        xcb_flush(painter);
    });
    xcb_disconnect(painter);
    return ms;
}

double gnomeCpuPerFrame() {
    testsupport::GnomeCompositor compositor;
    auto bus = platform::gnome::MutterBus::shared();
    platform::display::GnomeVirtualDisplayBackend displays(bus);
    auto display = displays.create(width, height, 60, [] {});
    const auto r = display->rect();
    testsupport::PatternClient client(r.x, true);
    if (!client.waitForLine("fullscreen", 20s)) {
        std::fprintf(stderr, "the client did not go fullscreen\n");
        return -1;
    }
    platform::capture::GnomeCaptureBackend backend(bus);
    // The client changes every frame by itself.
    return cpuPerFrame(backend, {static_cast<double>(r.x), static_cast<double>(r.y), width, height},
                       [] {});
}

} // namespace

int main() {
    const double x11 = x11CpuPerFrame();
    const double gnome = gnomeCpuPerFrame();
    if (x11 <= 0 || gnome <= 0) {
        std::fprintf(stderr, "a capture stalled (x11 %.3f, gnome %.3f)\n", x11, gnome);
        return 1;
    }
    std::printf("X11 (Xvfb) capture + NV12, 1920x1080:            %.3f CPU-ms/frame\n", x11);
    std::printf("GNOME (PipeWire) capture + copy + NV12, 1920x1080: %.3f CPU-ms/frame\n", gnome);
    std::printf("ratio GNOME / X11: %.2f (goal: at most 1.2)\n", gnome / x11);
    return 0;
}
