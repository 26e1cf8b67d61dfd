// Capture and conversion of a 1920x1080 X11 screen per frame, against a plain MIT-SHM GetImage
// loop on the same server in the same run. Each frame is caused by a one-pixel change, so the
// capture side pays damage notification, grab, cursor-free conversion to NV12 and delivery.
// Scaled crops are measured too, against a grab followed by swscale's own RGB-to-NV12 scaling
// of the same crop to the same size. Last, the conversion into Display P3 against the plain
// sRGB conversion of the same pictures: a desktop-like one of flat runs and one of noise, where
// every pixel is a colour of its own.

#include "platform/capture/BgrxToNv12.hpp"
#include "platform/capture/x11/X11CaptureBackend.hpp"
#include "support/AllocationCounter.hpp"
#include "support/CountedCapture.hpp"
#include "support/XvfbServer.hpp"

#include <xcb/shm.h>
#include <xcb/xcb.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace slatewick;
using Clock = std::chrono::steady_clock;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int warmFrames = 30;
constexpr int measuredFrames = 300;

// A crop of the screen and the size it is delivered at.
struct Scaling {
    const char* label;
    platform::capture::CaptureRect source;
    int width;
    int height;
};

const Scaling unscaled{"1920x1080", {0, 0, width, height}, width, height};
// The fitted output size never exceeds the source: shrinking, and the even size of an odd crop.
const Scaling scaledCases[] = {
    {"1920x1080 -> 1706x960", {0, 0, width, height}, 1706, 960},
    {"1920x1080 -> 1280x720", {0, 0, width, height}, 1280, 720},
    {"1281x721 crop -> 1280x720", {300, 200, 1281, 721}, 1280, 720},
};

// Grabs the crop and lets `work` process the grabbed BGRX pixels; milliseconds per frame.
template <typename Work>
double grabMs(const std::string& display, const platform::capture::CaptureRect& crop, Work work) {
    xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    const int id =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(width) * height * 4, IPC_CREAT | 0600);
    void* data = shmat(id, nullptr, 0);
    const xcb_shm_seg_t seg = xcb_generate_id(conn);
    std::free(xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, id, 0)));
    shmctl(id, IPC_RMID, nullptr);
    const auto grab = [&] {
        std::free(xcb_shm_get_image_reply(
            conn,
            xcb_shm_get_image(
                conn, root, static_cast<std::int16_t>(crop.x), static_cast<std::int16_t>(crop.y),
                static_cast<std::uint16_t>(crop.width), static_cast<std::uint16_t>(crop.height),
                ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
            nullptr));
        work(static_cast<const std::uint8_t*>(data));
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

double plainGetImageMs(const std::string& display) {
    return grabMs(display, unscaled.source, [](const std::uint8_t*) {});
}

// The grab, then swscale straight from the X server's BGRX to BT.709 NV12 at the output size.
double rgbScalerMs(const std::string& display, const Scaling& scaling) {
    const int w = static_cast<int>(scaling.source.width);
    const int h = static_cast<int>(scaling.source.height);
    SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGR0, scaling.width, scaling.height,
                                     AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(scaling.width) * scaling.height);
    std::vector<std::uint8_t> chroma(luma.size() / 2 + scaling.width);
    const double ms = grabMs(display, scaling.source, [&](const std::uint8_t* pixels) {
        const std::uint8_t* src[1] = {pixels};
        const int srcStride[1] = {w * 4};
        std::uint8_t* dst[2] = {luma.data(), chroma.data()};
        const int dstStride[2] = {scaling.width, scaling.width};
        sws_scale(sws, src, srcStride, 0, h, dst, dstStride);
    });
    sws_freeContext(sws);
    return ms;
}

struct CaptureResult {
    double msPerFrame = 0;
    double allocationsPerFrame = 0;
};

CaptureResult captureConvertMs(const std::string& display, const Scaling& scaling) {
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

    platform::capture::X11CaptureBackend backend(display);
    platform::capture::StreamSettings settings;
    settings.display = {0, 0, width, height};
    settings.source = scaling.source;
    settings.width = scaling.width;
    settings.height = scaling.height;
    settings.frameRate = 1'000'000; // unpaced: the benchmark measures the work, not the pacing
    settings.showsCursor = false;
    bench::CountedCapture capture(backend, settings);
    capture.waitStarted();
    capture.waitFrames(1);
    for (int i = 0; i < warmFrames; ++i) {
        touch();
        capture.waitFrames(2 + i);
    }
    const int base = capture.frames();
    const std::size_t allocationsBefore = slatewick::testsupport::processAllocationCount();
    const auto t0 = Clock::now();
    for (int i = 1; i <= measuredFrames; ++i) {
        touch();
        if (!capture.waitFrames(base + i)) {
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
    capture.stop();
    xcb_disconnect(painter);
    return result;
}

// A 1920x1080 BGRX picture: runs of one colour `run` pixels long (1: every pixel its own).
std::vector<std::uint8_t> testPicture(int run) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height * 4);
    std::uint32_t colour = 0;
    for (std::size_t i = 0; i < picture.size() / 4; ++i) {
        if (i % static_cast<std::size_t>(run) == 0) {
            colour = static_cast<std::uint32_t>(random());
        }
        for (int c = 0; c < 4; ++c) {
            picture[i * 4 + static_cast<std::size_t>(c)] =
                static_cast<std::uint8_t>(colour >> (8 * c));
        }
    }
    return picture;
}

double convertMs(const std::vector<std::uint8_t>& picture,
                 platform::capture::CaptureColorSpace space) {
    std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height);
    std::vector<std::uint8_t> chroma(luma.size() / 2);
    const platform::capture::Nv12Target target{luma.data(), width, chroma.data(), width};
    const auto once = [&] {
        platform::capture::convertBgrxToNv12(picture.data(), width * 4, width, height, target,
                                             space);
    };
    for (int i = 0; i < warmFrames; ++i) {
        once();
    }
    const auto t0 = Clock::now();
    for (int i = 0; i < measuredFrames; ++i) {
        once();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / measuredFrames;
}

} // namespace

int main() {
    testsupport::XvfbServer server("1920x1080x24");
    if (server.display().empty()) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const double plain = plainGetImageMs(server.display());
    const auto capture = captureConvertMs(server.display(), unscaled);
    std::printf("plain xcb_shm_get_image 1920x1080: %.3f ms/frame\n", plain);
    std::printf("capture + NV12 convert 1920x1080:  %.3f ms/frame, %.2f allocations/warm frame\n",
                capture.msPerFrame, capture.allocationsPerFrame);
    std::printf("ratio capture+convert / plain grab: %.2f\n", capture.msPerFrame / plain);
    for (const auto& scaling : scaledCases) {
        const double rgb = rgbScalerMs(server.display(), scaling);
        const auto scaled = captureConvertMs(server.display(), scaling);
        std::printf("%s: capture %.3f ms/frame, grab + RGB scaler %.3f ms/frame, ratio %.2f, "
                    "%.2f allocations/warm frame\n",
                    scaling.label, scaled.msPerFrame, rgb, scaled.msPerFrame / rgb,
                    scaled.allocationsPerFrame);
    }
    using platform::capture::CaptureColorSpace;
    for (const auto& [label, run] :
         {std::pair{"desktop-like runs of 48", 48}, std::pair{"noise", 1}}) {
        const auto picture = testPicture(run);
        const double srgb = convertMs(picture, CaptureColorSpace::sRGB);
        const double p3 = convertMs(picture, CaptureColorSpace::displayP3);
        std::printf("NV12 convert 1920x1080 %s: sRGB %.3f ms, Display P3 %.3f ms, ratio %.2f\n",
                    label, srgb, p3, p3 / srgb);
    }
    return 0;
}
