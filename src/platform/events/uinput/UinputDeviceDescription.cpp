#include "platform/events/uinput/UinputDeviceDescription.hpp"

#include <array>
#include <linux/input.h>

namespace slatewick::platform::events::uinput {
namespace {

// 100 units a millimetre: a 65536-unit axis is 655 mm, the size of a large display.
constexpr std::int32_t unitsPerMillimetre = 100;
constexpr std::int32_t degreesPerRadian = 57;
// 3600 steps a turn.
constexpr std::int32_t rotationStepsPerRadian = 573;

constexpr std::array<std::uint16_t, 3> tabletKeys{BTN_TOOL_PEN, BTN_TOUCH, BTN_STYLUS};
constexpr std::array<UinputDeviceDescription::Axis, 6> tabletAxes{{
    {ABS_X, 0, positionMaximum, unitsPerMillimetre},
    {ABS_Y, 0, positionMaximum, unitsPerMillimetre},
    {ABS_PRESSURE, 0, pressureMaximum, 1},
    {ABS_TILT_X, -tiltMaximum, tiltMaximum, degreesPerRadian},
    {ABS_TILT_Y, -tiltMaximum, tiltMaximum, degreesPerRadian},
    // Barrel rotation, the axis tablets use for it (see the tablet poster for its zero).
    {ABS_Z, 0, rotationSteps - 1, rotationStepsPerRadian},
}};
// The pen draws on the screen itself, not on a separate pad.
constexpr std::array<std::uint16_t, 1> tabletProperties{INPUT_PROP_DIRECT};

constexpr std::array<std::uint16_t, 1> pointerKeys{BTN_LEFT};
constexpr std::array<UinputDeviceDescription::Axis, 2> pointerAxes{{
    {ABS_X, 0, positionMaximum, unitsPerMillimetre},
    {ABS_Y, 0, positionMaximum, unitsPerMillimetre},
}};

} // namespace

const UinputDeviceDescription& tabletDescription() {
    static constexpr UinputDeviceDescription description{"Slatewick Nova Pencil", tabletKeys,
                                                         tabletAxes, tabletProperties};
    return description;
}

const UinputDeviceDescription& pointerDescription() {
    static constexpr UinputDeviceDescription description{
        "Slatewick Nova Touch", pointerKeys, pointerAxes, {}};
    return description;
}

} // namespace slatewick::platform::events::uinput
