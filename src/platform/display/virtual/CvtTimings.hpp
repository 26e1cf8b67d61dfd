#pragma once

#include <cstdint>

namespace slatewick::platform::display {

// Video timings of one mode, as the X server's mode lines hold them.
struct CvtTimings {
    std::uint32_t dotClockHz = 0;
    std::uint16_t hDisplay = 0, hSyncStart = 0, hSyncEnd = 0, hTotal = 0;
    std::uint16_t vDisplay = 0, vSyncStart = 0, vSyncEnd = 0, vTotal = 0;

    friend bool operator==(const CvtTimings&, const CvtTimings&) = default;
};

// Coordinated Video Timings with reduced blanking (positive hsync, negative vsync). The width is
// kept as asked even when it is not a multiple of 8: the mode must have the display's exact size.
CvtTimings cvtReducedBlanking(std::uint16_t width, std::uint16_t height, double refreshHz);

} // namespace slatewick::platform::display
