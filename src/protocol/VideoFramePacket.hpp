#pragma once

// One compressed frame for the video channel, with the viewport it shows. The payload is opaque
// here: the encoder produces it, the flags say what it starts with. Fields are in wire order.

#include "protocol/Bytes.hpp"
#include "protocol/VideoCodec.hpp"
#include "protocol/VideoFrameFlags.hpp"

#include <cstdint>

namespace slatewick::protocol {

struct VideoFramePacket {
    std::uint64_t frameSeq = 0;
    std::uint64_t captureTimestampNs = 0;
    VideoCodec codec = VideoCodec::hevc;
    VideoFrameFlags flags;
    float viewportX = 0;
    float viewportY = 0;
    float viewportWidth = 0;
    float viewportHeight = 0;
    Bytes payload;

    friend bool operator==(const VideoFramePacket&, const VideoFramePacket&) = default;
};

} // namespace slatewick::protocol
