// Capture and conversion of a 1920x1080 X11 screen per frame, against a plain MIT-SHM GetImage
// loop on the same server in the same run. Each frame is caused by a one-pixel change, so the
// capture side pays damage notification, grab, cursor-free conversion to NV12 and delivery.

#include "platform/capture/x11/X11CaptureBackend.hpp"
#include "support/AllocationCounter.hpp"
#include "support/XvfbServer.hpp"

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

using namespace slatewick;
using Clock = std::chrono::steady_clock;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int warmFrames = 30;
constexpr int measuredFrames = 300;

double plainGetImageMs(const std::string& display) {
    xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    const int id =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(width) * height * 4, IPC_CREAT | 0600);
    void* data = shmat(id, nullptr, 0);
    const xcb_shm_seg_t seg = xcb_generate_id(conn);
    std::free(xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, id, 0)));
    shmctl(id, IPC_RMID, nullptr);
    const auto grab = [&] {
        std::free(xcb_shm_get_image_reply(conn,
                                          xcb_shm_get_image(conn, root, 0, 0, width, height, ~0u,
                                                            XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
                                          nullptr));
    };
    for (int i = 0; i < warmFrames; ++i) {
        grab();
    }
    const auto t0 = Clock::now();
    for (int i = 0; i < measuredFrames; ++i) {
        grab();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / measuredFrames;
    xcb_shm_detach(conn, seg);
    xcb_disconnect(conn);
    shmdt(data);
    return ms;
}

struct CaptureResult {
    double msPerFrame = 0;
    double allocationsPerFrame = 0;
};

CaptureResult captureConvertMs(const std::string& display) {
    xcb_connection_t* painter = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(painter)).data->root;
    const xcb_gcontext_t gc = xcb_generate_id(painter);
    xcb_create_gc(painter, gc, root, 0, nullptr);
    std::uint32_t pixel = 0;
    const auto touch = [&] {
        ++pixel;
        xcb_put_image(painter, XCB_IMAGE_FORMAT_Z_PIXMAP, root, gc, 1, 1, 0, 0, 0, 24, 4,
                      reinterpret_cast<const std::uint8_t*>(&pixel));
        xcb_flush(painter);
    };

    std::mutex mutex;
    std::condition_variable cv;
    int frames = 0;
    bool started = false;
    platform::capture::X11CaptureBackend backend(display);
    platform::capture::StreamSettings settings;
    settings.display = {0, 0, width, height};
    settings.source = settings.display;
    settings.width = width;
    settings.height = height;
    settings.frameRate = 1'000'000; // unpaced: the benchmark measures the work, not the pacing
    settings.showsCursor = false;
    platform::capture::StreamCallbacks callbacks;
    callbacks.onStarted = [&](std::optional<std::string>) {
        const std::scoped_lock lock(mutex);
        started = true;
        cv.notify_all();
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
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return frames >= n; });
    };
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return started; });
    }
    waitFrames(1);
    for (int i = 0; i < warmFrames; ++i) {
        touch();
        waitFrames(2 + i);
    }
    const int base = frames;
    const std::size_t allocationsBefore = slatewick::testsupport::processAllocationCount();
    const auto t0 = Clock::now();
    for (int i = 1; i <= measuredFrames; ++i) {
        touch();
        if (!waitFrames(base + i)) {
            std::fprintf(stderr, "capture stalled\n");
            break;
        }
    }
    CaptureResult result;
    result.msPerFrame =
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / measuredFrames;
    result.allocationsPerFrame =
        static_cast<double>(slatewick::testsupport::processAllocationCount() - allocationsBefore) /
        measuredFrames;
    stream.reset();
    xcb_disconnect(painter);
    return result;
}

} // namespace

int main() {
    testsupport::XvfbServer server("1920x1080x24");
    if (server.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const double plain = plainGetImageMs(server.display());
    const auto capture = captureConvertMs(server.display());
    std::printf("plain xcb_shm_get_image 1920x1080: %.3f ms/frame\n", plain);
    std::printf("capture + NV12 convert 1920x1080:  %.3f ms/frame, %.2f allocations/warm frame\n",
                capture.msPerFrame, capture.allocationsPerFrame);
    std::printf("ratio capture+convert / plain grab: %.2f\n", capture.msPerFrame / plain);
    return 0;
}
