#pragma once

#include "platform/PixelBuffer.hpp"

#include <cstdint>

namespace slatewick::pipeline {

// One captured picture as the capture engine hands it on: BT.709 NV12 at the stream's output
// size (the buffer tells its range), in a pooled buffer the receiver may keep (a copy of the handle
// holds the pixels; drop it to let the capture reuse the buffer).
struct CapturedFrame {
    platform::PixelBuffer image;
    // Nanoseconds of the uptime clock (platform::Clock::uptimeNow), read when the picture was
    // taken.
    std::uint64_t timestampNs = 0;
    // The picture differs from the previous frame of the stream. Frames that reach the owner's
    // frame callback always have it set: unchanged pictures are not delivered.
    bool changed = true;
};

} // namespace slatewick::pipeline
