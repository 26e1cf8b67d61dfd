#pragma once

// A pan or zoom gesture; kind and phase are plain bytes interpreted by the input side. Fields are
// in wire order.

#include <cstdint>

namespace slatewick::protocol {

struct CanvasGesturePacket {
    std::uint8_t kind = 0;
    float deltaX = 0;
    float deltaY = 0;
    float scale = 0;
    std::uint8_t phase = 0;

    friend bool operator==(const CanvasGesturePacket&, const CanvasGesturePacket&) = default;
};

} // namespace slatewick::protocol
