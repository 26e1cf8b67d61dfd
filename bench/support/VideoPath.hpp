#pragma once

#include "platform/capture/CaptureBackend.hpp"
#include "protocol/VideoCodec.hpp"

#include <cstdint>

namespace slatewick::bench {

// How one run of the host's video path goes: capture -> NV12 -> encoder -> video packet.
struct VideoPathOptions {
    protocol::VideoCodec codec = protocol::VideoCodec::h264;
    std::int64_t mbps = 20;
    int threads = 4;
    // Packets let through before measuring, then packets measured.
    int warmFrames = 30;
    int frames = 300;
    // Software encoders only, so that a machine's GPU does not decide a comparison.
    bool softwareOnly = false;
};

struct VideoPathResult {
    int frames = 0;
    double cpuMsPerFrame = 0;
    // From the frame's capture timestamp to its packet ready for the socket.
    double p50Ms = 0;
    double p99Ms = 0;
    double fps = 0;
    double allocationsPerFrame = 0;
    std::uint64_t dropped = 0;
    bool ok = false;
};

// CPU time of the whole process, in seconds.
double processCpuSeconds();

// Streams `settings` from `backend` into the encoder (at the stream's output size) until
// options.frames packets came out after the warm ones, and measures them. The program must
// link tests/support/AllocationCounter.cpp. ok is false when the packets stopped coming.
VideoPathResult runVideoPath(platform::capture::CaptureBackend& backend,
                             const platform::capture::StreamSettings& settings,
                             const VideoPathOptions& options);

void printVideoPath(const char* label, const VideoPathResult& result);

} // namespace slatewick::bench
