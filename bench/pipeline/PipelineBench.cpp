// The host's whole video path, X11 capture -> NV12 -> encoder -> video packet, on its own Xvfb
// with moving content, against an ffmpeg x11grab + libx264 (ultrafast, zerolatency) run of the
// same size, thread count and bit rate in the same run. Prints CPU time per frame and its ratio,
// latency from the capture timestamp to the packet ready for the socket, allocations per warm
// frame, then the iPad's 2732x2048 with H.264 (sustained rate) and HEVC (CPU per frame).

#include "platform/capture/x11/X11CaptureBackend.hpp"
#include "support/ScreenPainter.hpp"
#include "support/VideoPath.hpp"
#include "support/XvfbServer.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace slatewick;
using protocol::VideoCodec;

constexpr int warmFrames = 30;
constexpr int measuredFrames = 300;
// Software HEVC runs at a few frames a second at the iPad's size.
constexpr int hevcFrames = 60;
constexpr int threads = 4;

// Several coloured blocks moving across the screen, painted at about 120 Hz so that every
// 60 Hz capture tick finds a changed picture.
void paintMovingBlocks(const bench::ScreenPainter::Canvas& canvas, std::uint32_t tick, int width,
                       int height) {
    const int bw = width / 5;
    const int bh = height / 5;
    canvas.fill(0x202830, 0, 0, width, height);
    for (std::uint32_t i = 0; i < 6; ++i) {
        const auto step = tick * (3 + i * 2);
        const int x =
            static_cast<int>((step * 7 + i * 311) % static_cast<std::uint32_t>(width - bw));
        const int y =
            static_cast<int>((step * 5 + i * 173) % static_cast<std::uint32_t>(height - bh));
        canvas.fill(0x305070u * (i + 1) + tick * 0x010203u, x, y, bw, bh);
        // Stripes give the encoder edges to work on.
        for (int s = 0; s < 8; ++s) {
            canvas.fill(0xffffffu - tick * 0x030201u, x + s * bw / 8, y, 3, bh);
        }
    }
}

// Our path on the X11 backend, as the capture engine would configure it for the whole screen.
bench::VideoPathResult runOurs(const std::string& display, int width, int height, VideoCodec codec,
                               std::int64_t mbps, int frames = measuredFrames) {
    platform::capture::X11CaptureBackend backend(display);
    platform::capture::StreamSettings settings;
    settings.display = {0, 0, static_cast<double>(width), static_cast<double>(height)};
    settings.source = settings.display;
    settings.width = width;
    settings.height = height;
    settings.frameRate = 60;
    settings.showsCursor = true;
    return bench::runVideoPath(backend, settings,
                               {.codec = codec,
                                .mbps = mbps,
                                .threads = threads,
                                .warmFrames = warmFrames,
                                .frames = frames});
}

// CPU milliseconds per frame of ffmpeg grabbing and encoding `measuredFrames` frames; 0 when
// it could not run.
double runFfmpeg(const std::string& display, int width, int height, std::int64_t mbps) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string frames = std::to_string(measuredFrames);
    const std::string threadCount = std::to_string(threads);
    const std::string bitrate = std::to_string(mbps) + "M";
    std::vector<std::string> args = {"/usr/bin/ffmpeg",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-f",
                                     "x11grab",
                                     "-video_size",
                                     size,
                                     "-framerate",
                                     "60",
                                     "-i",
                                     display,
                                     "-frames:v",
                                     frames,
                                     "-c:v",
                                     "libx264",
                                     "-preset",
                                     "ultrafast",
                                     "-tune",
                                     "zerolatency",
                                     "-threads",
                                     threadCount,
                                     "-b:v",
                                     bitrate,
                                     "-f",
                                     "null",
                                     "-"};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    // Its complaints about the null muxer's timestamps are no concern here.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return 0;
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return 0;
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return (seconds(usage.ru_utime) + seconds(usage.ru_stime)) * 1000 / measuredFrames;
}

// One screen size: our H.264 path against ffmpeg's, and optionally our HEVC.
void compare(int width, int height, std::int64_t mbps, bool hevc) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    testsupport::XvfbServer server(screen);
    if (server.display().empty()) {
        std::fprintf(stderr, "Xvfb %s did not start\n", screen.c_str());
        return;
    }
    const bench::ScreenPainter painter(
        server.display(), std::chrono::milliseconds(8),
        [=](const bench::ScreenPainter::Canvas& canvas, std::uint32_t tick) {
            paintMovingBlocks(canvas, tick, width, height);
        });
    std::printf("== %dx%d, %d threads, %lld Mbps\n", width, height, threads,
                static_cast<long long>(mbps));
    const auto ours = runOurs(server.display(), width, height, VideoCodec::h264, mbps);
    bench::printVideoPath("ours   H.264", ours);
    const double ffmpeg = runFfmpeg(server.display(), width, height, mbps);
    if (ffmpeg > 0) {
        std::printf("ffmpeg x11grab+libx264: %.2f ms CPU/frame\n", ffmpeg);
        std::printf("ratio CPU/frame ours/ffmpeg: %.2f (goal <= 1.00); latency p99 %.2f ms "
                    "(goal < 8)\n",
                    ours.cpuMsPerFrame / ffmpeg, ours.p99Ms);
    } else {
        std::printf("ffmpeg did not run\n");
    }
    std::printf("60 fps sustained with H.264: %s\n", ours.fps >= 59 ? "yes" : "no");
    if (hevc) {
        const auto h = runOurs(server.display(), width, height, VideoCodec::hevc, mbps, hevcFrames);
        bench::printVideoPath("ours   HEVC ", h);
        if (ours.cpuMsPerFrame > 0) {
            std::printf("ratio CPU/frame HEVC/H.264: %.2f\n", h.cpuMsPerFrame / ours.cpuMsPerFrame);
        }
    }
}

} // namespace

int main() {
    compare(1920, 1080, 20, false);
    compare(2732, 2048, 40, true);
    return 0;
}
