// The host's whole video path, X11 capture -> NV12 -> encoder -> video packet, on its own Xvfb
// with moving content, against an ffmpeg x11grab + libx264 (ultrafast, zerolatency) run of the
// same size, thread count and bit rate in the same run. Prints CPU time per frame and its ratio,
// latency from the capture timestamp to the packet ready for the socket, allocations per warm
// frame, then the iPad's 2732x2048 with H.264 (sustained rate) and HEVC (CPU per frame).

#include "pipeline/CapturedFrame.hpp"
#include "pipeline/CapturedFramePicture.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "platform/Clock.hpp"
#include "platform/capture/x11/X11CaptureBackend.hpp"
#include "platform/encode/libavcodec/LibavcodecSessionFactory.hpp"
#include "support/AllocationCounter.hpp"
#include "support/XvfbServer.hpp"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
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

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A child process that keeps several coloured blocks moving across the screen at about
// 120 Hz, so every 60 Hz capture tick finds a changed picture. Its CPU counts for neither side.
class Painter {
public:
    Painter(const std::string& display, int width, int height) {
        pid_ = ::fork();
        if (pid_ == 0) {
            paint(display, width, height);
            ::_exit(0);
        }
    }
    ~Painter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

private:
    [[noreturn]] static void paint(const std::string& display, int width, int height) {
        xcb_connection_t* conn = xcb_connect(display.c_str(), nullptr);
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
        const xcb_gcontext_t gc = xcb_generate_id(conn);
        xcb_create_gc(conn, gc, root, 0, nullptr);
        const auto fill = [&](std::uint32_t colour, int x, int y, int w, int h) {
            xcb_change_gc(conn, gc, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
            xcb_poly_fill_rectangle(conn, root, gc, 1, &r);
        };
        const int bw = width / 5;
        const int bh = height / 5;
        for (std::uint32_t tick = 0;; ++tick) {
            fill(0x202830, 0, 0, width, height);
            for (std::uint32_t i = 0; i < 6; ++i) {
                const auto step = tick * (3 + i * 2);
                const int x =
                    static_cast<int>((step * 7 + i * 311) % static_cast<std::uint32_t>(width - bw));
                const int y = static_cast<int>((step * 5 + i * 173) %
                                               static_cast<std::uint32_t>(height - bh));
                fill(0x305070u * (i + 1) + tick * 0x010203u, x, y, bw, bh);
                // Stripes give the encoder edges to work on.
                for (int s = 0; s < 8; ++s) {
                    fill(0xffffffu - tick * 0x030201u, x + s * bw / 8, y, 3, bh);
                }
            }
            std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    }

    pid_t pid_ = -1;
};

struct OurResult {
    int frames = 0;
    double cpuMsPerFrame = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    double fps = 0;
    double allocationsPerFrame = 0;
    std::uint64_t dropped = 0;
    bool ok = false;
};

OurResult runOurs(const std::string& display, int width, int height, VideoCodec codec,
                  std::int64_t mbps, int frames = measuredFrames) {
    auto machine = platform::encode::LibavcodecSessionFactory::probeMachine();
    machine.allowSoftwareHEVC = true;
    pipeline::RealTimeVideoEncoder encoder(
        std::make_shared<platform::encode::LibavcodecSessionFactory>(machine),
        {.maxInFlightFrames = 2, .threads = threads});

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(warmFrames + frames + 64));
    int packets = 0;
    const auto& clock = platform::Clock::system();

    pipeline::VideoEncoder::SessionRequest request;
    request.width = width;
    request.height = height;
    request.preferredCodec = codec;
    request.bitrateMbps = mbps;
    request.onEncodedPacket = [&](protocol::VideoFramePacket packet) {
        const double ms = static_cast<double>(clock.uptimeNow() - packet.captureTimestampNs) / 1e6;
        const std::scoped_lock lock(mutex);
        if (latencies.size() < latencies.capacity()) {
            latencies.push_back(ms);
        }
        ++packets;
        changed.notify_all();
    };
    encoder.configureSession(std::move(request));
    if (encoder.sessionCodec() != codec) {
        std::fprintf(stderr, "the encoder did not open the requested codec\n");
        return {};
    }
    const std::uint64_t generation = encoder.generation();

    platform::capture::X11CaptureBackend backend(display);
    platform::capture::StreamSettings settings;
    settings.display = {0, 0, static_cast<double>(width), static_cast<double>(height)};
    settings.source = settings.display;
    settings.width = width;
    settings.height = height;
    settings.frameRate = 60;
    settings.showsCursor = true;
    platform::capture::StreamCallbacks callbacks;
    callbacks.onStarted = [](std::optional<std::string>) {
    };
    callbacks.onFrame = [&](const platform::PixelBuffer& image, bool) {
        // Stamped where the capture engine stamps its frames.
        pipeline::CapturedFrame frame{image, clock.uptimeNow(), true};
        encoder.submitFrame(pipeline::pictureOf(frame), frame.timestampNs, false, generation);
    };
    callbacks.onStop = [](std::string) {
    };
    auto stream = backend.startStream(settings, std::move(callbacks));

    const auto waitPackets = [&](int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return packets >= n; });
    };
    OurResult result;
    if (!waitPackets(warmFrames)) {
        std::fprintf(stderr, "no packets\n");
        return result;
    }
    int startPackets = 0;
    std::size_t startLatency = 0;
    {
        const std::scoped_lock lock(mutex);
        startPackets = packets;
        startLatency = latencies.size();
    }
    const std::uint64_t droppedBefore = encoder.preEncodeDropped();
    const std::size_t allocationsBefore = testsupport::processAllocationCount();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    result.ok = waitPackets(startPackets + frames);
    const double cpu = processCpuSeconds() - cpuBefore;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    const std::size_t allocations = testsupport::processAllocationCount() - allocationsBefore;
    stream.reset();
    encoder.invalidateSession();

    const std::scoped_lock lock(mutex);
    result.frames = packets - startPackets;
    std::vector<double> measured(latencies.begin() + static_cast<std::ptrdiff_t>(startLatency),
                                 latencies.end());
    std::sort(measured.begin(), measured.end());
    if (!measured.empty()) {
        result.p50Ms = measured[measured.size() / 2];
        result.p99Ms = measured[std::min(measured.size() - 1, measured.size() * 99 / 100)];
    }
    result.cpuMsPerFrame = cpu * 1000 / std::max(result.frames, 1);
    result.fps = result.frames / wall;
    result.allocationsPerFrame = static_cast<double>(allocations) / std::max(result.frames, 1);
    result.dropped = encoder.preEncodeDropped() - droppedBefore;
    return result;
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

void printOurs(const char* label, const OurResult& r) {
    std::printf("%s: %d frames, %.2f ms CPU/frame, latency p50 %.2f ms p99 %.2f ms, %.1f fps, "
                "%llu dropped before encoding, %.1f allocations/frame%s\n",
                label, r.frames, r.cpuMsPerFrame, r.p50Ms, r.p99Ms, r.fps,
                static_cast<unsigned long long>(r.dropped), r.allocationsPerFrame,
                r.ok ? "" : " (stalled)");
}

// One screen size: our H.264 path against ffmpeg's, and optionally our HEVC.
void compare(int width, int height, std::int64_t mbps, bool hevc) {
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    testsupport::XvfbServer server(screen);
    if (server.display().empty()) {
        std::fprintf(stderr, "Xvfb %s did not start\n", screen.c_str());
        return;
    }
    const Painter painter(server.display(), width, height);
    std::printf("== %dx%d, %d threads, %lld Mbps\n", width, height, threads,
                static_cast<long long>(mbps));
    const auto ours = runOurs(server.display(), width, height, VideoCodec::h264, mbps);
    printOurs("ours   H.264", ours);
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
        printOurs("ours   HEVC ", h);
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
