#include "support/VideoPath.hpp"

#include "pipeline/CapturedFrame.hpp"
#include "pipeline/CapturedFramePicture.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "platform/Clock.hpp"
#include "platform/encode/libavcodec/LibavcodecSessionFactory.hpp"
#include "support/AllocationCounter.hpp"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace slatewick::bench {

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

VideoPathResult runVideoPath(platform::capture::CaptureBackend& backend,
                             const platform::capture::StreamSettings& settings,
                             const VideoPathOptions& options) {
    auto machine = platform::encode::LibavcodecSessionFactory::probeMachine();
    machine.allowSoftwareHEVC = true;
    if (options.softwareOnly) {
        machine.hasRenderNode = false;
        std::erase_if(machine.encoders, [](const std::string& name) {
            return name != "libx264" && name != "libx265";
        });
    }
    pipeline::RealTimeVideoEncoder encoder(
        std::make_shared<platform::encode::LibavcodecSessionFactory>(machine),
        {.maxInFlightFrames = 2, .threads = options.threads});

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> latencies;
    latencies.reserve(static_cast<std::size_t>(options.warmFrames + options.frames + 64));
    int packets = 0;
    const auto& clock = platform::Clock::system();

    pipeline::VideoEncoder::SessionRequest request;
    request.width = settings.width;
    request.height = settings.height;
    request.preferredCodec = options.codec;
    request.bitrateMbps = options.mbps;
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
    if (encoder.sessionCodec() != options.codec) {
        std::fprintf(stderr, "the encoder did not open the requested codec\n");
        return {};
    }
    const std::uint64_t generation = encoder.generation();

    platform::capture::StreamCallbacks callbacks;
    callbacks.onStarted = [](std::optional<std::string> error) {
        if (error) {
            std::fprintf(stderr, "capture did not start: %s\n", error->c_str());
        }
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
    VideoPathResult result;
    if (!waitPackets(options.warmFrames)) {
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
    result.ok = waitPackets(startPackets + options.frames);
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

void printVideoPath(const char* label, const VideoPathResult& r) {
    std::printf("%s: %d frames, %.2f ms CPU/frame, latency p50 %.2f ms p99 %.2f ms, %.1f fps, "
                "%llu dropped before encoding, %.1f allocations/frame%s\n",
                label, r.frames, r.cpuMsPerFrame, r.p50Ms, r.p99Ms, r.fps,
                static_cast<unsigned long long>(r.dropped), r.allocationsPerFrame,
                r.ok ? "" : " (stalled)");
}

} // namespace slatewick::bench
