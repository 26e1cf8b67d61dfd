#pragma once

// One pencil or finger sample: position normalized to the screen, angles in radians, the timestamp
// on the tablet's clock in nanoseconds. Fields are in wire order.

#include "protocol/PencilEventType.hpp"
#include "protocol/PencilToolType.hpp"

#include <cstdint>

namespace slatewick::protocol {

struct PencilInputPacket {
    PencilEventType eventType = PencilEventType::down;
    std::uint64_t seq = 0;
    std::uint64_t timestampNs = 0;
    float normalizedX = 0;
    float normalizedY = 0;
    float pressure = 0;
    float altitudeRad = 0;
    float azimuthRad = 0;
    float rollAngleRad = 0;
    PencilToolType toolType = PencilToolType::pen;
    std::uint16_t buttonMask = 0;

    friend bool operator==(const PencilInputPacket&, const PencilInputPacket&) = default;
};

} // namespace slatewick::protocol
