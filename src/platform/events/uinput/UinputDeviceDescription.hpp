#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace slatewick::platform::events::uinput {

// A virtual input device as data: its name, keys, absolute axes and properties.
struct UinputDeviceDescription {
    struct Axis {
        std::uint16_t code;
        std::int32_t minimum;
        std::int32_t maximum;
        // Units per millimetre for positions, per radian for angles. Never 0: libinput
        // ignores a tablet whose axes have no resolution.
        std::int32_t resolution;
    };

    std::string_view name;
    std::span<const std::uint16_t> keys;
    std::span<const Axis> axes;
    std::span<const std::uint16_t> properties;
};

// Both position axes of both devices span this fixed range whatever the screen size, so a
// screen that grows (a virtual display added) needs no new device: desktop points are scaled
// by the current root size instead.
inline constexpr std::int32_t positionMaximum = 65535;
inline constexpr std::int32_t pressureMaximum = 4095;
// Tilt in degrees: 57 units per radian.
inline constexpr std::int32_t tiltMaximum = 90;
// Barrel rotation in tenths of a degree: 0 to 3599 is one turn.
inline constexpr std::int32_t rotationSteps = 3600;

// The pen: proximity, contact, pressure, tilt and rotation.
const UinputDeviceDescription& tabletDescription();
// The finger: a plain absolute mouse with a left button.
const UinputDeviceDescription& pointerDescription();

} // namespace slatewick::platform::events::uinput
