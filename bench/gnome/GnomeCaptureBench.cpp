// The GNOME compositor's capture path (its PipeWire stream of a virtual monitor) against the
// X11 path under Xvfb, in the same run, both at 1920x1080 showing the same picture: four
// quadrants, the first changing colour about 60 times a second. Two figures each, with their
// ratios: this process's CPU time per frame of capture and conversion to NV12, then CPU time
// per frame and p99 latency (capture timestamp to packet ready for the socket) of the whole
// path through libx264 to the video packet. The copy into shared memory happens in the
// server's process on X11 and in the compositor's on GNOME, so the ratios are what the host
// itself pays.

#include "platform/capture/gnome/GnomeCaptureBackend.hpp"
#include "platform/capture/x11/X11CaptureBackend.hpp"
#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "platform/gnome/TestClient.hpp"
#include "support/CountedCapture.hpp"
#include "support/GnomeCompositor.hpp"
#include "support/ScreenPainter.hpp"
#include "support/VideoPath.hpp"
#include "support/XvfbServer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace slatewick;
using namespace std::chrono_literals;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int warmFrames = 20;
constexpr int measuredFrames = 200;
constexpr int rounds = 3;
constexpr bench::VideoPathOptions encoding{.codec = protocol::VideoCodec::h264,
                                           .mbps = 20,
                                           .threads = 4,
                                           .warmFrames = 30,
                                           // Enough that p99 is not one scheduling hiccup.
                                           .frames = 600,
                                           .softwareOnly = true};

platform::capture::StreamSettings wholeScreen(double x) {
    platform::capture::StreamSettings settings;
    settings.display = {x, 0, width, height};
    settings.source = settings.display;
    settings.width = width;
    settings.height = height;
    settings.frameRate = 60;
    settings.showsCursor = false;
    return settings;
}

// CPU milliseconds of this process per frame the stream delivers; negative when it stalled.
double capturePerFrame(platform::capture::CaptureBackend& backend,
                       const platform::capture::StreamSettings& settings) {
    bench::CountedCapture capture(backend, settings);
    if (!capture.waitFrames(warmFrames)) {
        std::fprintf(stderr, "stalled after %d frames\n", capture.frames());
        return -1;
    }
    const int start = capture.frames();
    const double before = bench::processCpuSeconds();
    if (!capture.waitFrames(start + measuredFrames)) {
        return -1;
    }
    const double cpu = bench::processCpuSeconds() - before;
    return cpu * 1000 / (capture.frames() - start);
}

// The test client's picture: four quadrants, red, green / blue, white, the first flipping
// between red and cyan from frame to frame.
void paintQuadrants(const bench::ScreenPainter::Canvas& canvas, std::uint32_t tick) {
    const auto quadrant = [&](std::uint32_t colour, int index) {
        canvas.fill(colour, index % 2 * width / 2, index / 2 * height / 2, width / 2, height / 2);
    };
    if (tick == 0) {
        quadrant(0x00ff00, 1);
        quadrant(0x0000ff, 2);
        quadrant(0xffffff, 3);
    }
    quadrant(tick % 2 == 0 ? 0xff0000 : 0x00ffff, 0);
}

// The median of the values; they are few.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double captureMs = -1;
    bench::VideoPathResult path;
};

Figures measure(platform::capture::CaptureBackend& backend,
                const platform::capture::StreamSettings& settings) {
    Figures figures;
    figures.captureMs = capturePerFrame(backend, settings);
    figures.path = bench::runVideoPath(backend, settings, encoding);
    return figures;
}

// On a virtual monitor of its own with the client on it, both gone afterwards: while the
// client draws, the monitor's stream takes its pictures in this process even without a viewer,
// which must not count for the X side.
Figures measureGnome(const std::shared_ptr<platform::gnome::MutterBus>& bus) {
    platform::display::GnomeVirtualDisplayBackend displays(bus);
    auto display = displays.create(width, height, 60, [] {});
    const auto x = display->rect().x;
    testsupport::PatternClient client(x, true);
    if (!client.waitForLine("fullscreen", 20s)) {
        std::fprintf(stderr, "the client did not go fullscreen\n");
        return {};
    }
    platform::capture::GnomeCaptureBackend backend(bus);
    return measure(backend, wholeScreen(static_cast<double>(x)));
}

} // namespace

int main() {
    // The X side first: its painter is forked before this process has any threads.
    testsupport::XvfbServer server("1920x1080x24");
    // Every 16 ms, as the client flips.
    const bench::ScreenPainter painter(server.display(), 16ms, paintQuadrants);
    platform::capture::X11CaptureBackend x11(server.display());

    // The test compositor draws in software, on every core by default; a desktop's compositor
    // draws on the GPU, so left as it is the renderer would crowd out the path being measured.
    ::setenv("LP_NUM_THREADS", "4", 0);
    testsupport::GnomeCompositor compositor;
    const auto bus = platform::gnome::MutterBus::shared();

    // Both sides alternate, round by round, so that a busy spell of the shared machine falls on
    // one round rather than on one side; the medians of the rounds' ratios are the result.
    std::printf("%d rounds at 1920x1080; the video path through libx264, %d threads, %lld Mbps\n",
                rounds, encoding.threads, static_cast<long long>(encoding.mbps));
    std::vector<double> captureRatios;
    std::vector<double> cpuRatios;
    std::vector<double> latencyRatios;
    for (int round = 1; round <= rounds; ++round) {
        const Figures x = measure(x11, wholeScreen(0));
        const Figures g = measureGnome(bus);
        if (x.captureMs <= 0 || g.captureMs <= 0 || !x.path.ok || !g.path.ok) {
            std::fprintf(stderr, "a capture stalled in round %d\n", round);
            return 1;
        }
        std::printf("== round %d\n", round);
        std::printf("capture + NV12: X11 (Xvfb) %.3f, GNOME (PipeWire) %.3f CPU-ms/frame\n",
                    x.captureMs, g.captureMs);
        bench::printVideoPath("X11 (Xvfb)      ", x.path);
        bench::printVideoPath("GNOME (PipeWire)", g.path);
        captureRatios.push_back(g.captureMs / x.captureMs);
        cpuRatios.push_back(g.path.cpuMsPerFrame / x.path.cpuMsPerFrame);
        latencyRatios.push_back(g.path.p99Ms / x.path.p99Ms);
        std::printf(
            "ratios GNOME / X11: capture %.2f, video path CPU/frame %.2f, p99 latency %.2f\n",
            captureRatios.back(), cpuRatios.back(), latencyRatios.back());
    }
    std::printf("median ratios GNOME / X11 (goal: each at most 1.2): capture + NV12 CPU/frame "
                "%.2f, capture -> packet CPU/frame %.2f, capture -> packet p99 latency %.2f\n",
                median(captureRatios), median(cpuRatios), median(latencyRatios));
    return 0;
}
