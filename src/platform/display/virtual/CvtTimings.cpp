#include "platform/display/virtual/CvtTimings.hpp"

#include <algorithm>
#include <cmath>

namespace slatewick::platform::display {

namespace {

// The vertical sync width tells a monitor the aspect ratio.
std::uint32_t vSyncWidth(std::uint32_t w, std::uint32_t h) {
    const auto is = [&](std::uint32_t num, std::uint32_t den) {
        return h % den == 0 && h * num / den == w;
    };
    if (is(4, 3)) {
        return 4;
    }
    if (is(16, 9)) {
        return 5;
    }
    if (is(16, 10)) {
        return 6;
    }
    if (is(5, 4) || is(15, 9)) {
        return 7;
    }
    return 10;
}

} // namespace

CvtTimings cvtReducedBlanking(std::uint16_t width, std::uint16_t height, double refreshHz) {
    constexpr double minVBlankMicros = 460.0;
    constexpr std::uint32_t hBlank = 160, hFrontPorch = 48, hSync = 32;
    constexpr std::uint32_t vFrontPorch = 3, minVBackPorch = 6;
    constexpr double clockStepMHz = 0.25;
    const double rate = refreshHz > 0 ? refreshHz : 60.0;
    const std::uint32_t h = std::max<std::uint32_t>(height, 1);
    const std::uint32_t vSync = vSyncWidth(width, h);

    const double hPeriodMicros = (1000000.0 / rate - minVBlankMicros) / h;
    const auto vBlankLines = static_cast<std::uint32_t>(minVBlankMicros / hPeriodMicros) + 1;
    const std::uint32_t vBlank = std::max(vBlankLines, vFrontPorch + vSync + minVBackPorch);
    const std::uint32_t vTotal = h + vBlank;
    const std::uint32_t hTotal = width + hBlank;
    const double clockMHz =
        clockStepMHz * std::floor(rate * hTotal * vTotal / 1000000.0 / clockStepMHz);

    CvtTimings t;
    t.dotClockHz = static_cast<std::uint32_t>(std::lround(clockMHz * 1000000.0));
    t.hDisplay = width;
    t.hSyncStart = static_cast<std::uint16_t>(width + hFrontPorch);
    t.hSyncEnd = static_cast<std::uint16_t>(width + hFrontPorch + hSync);
    t.hTotal = static_cast<std::uint16_t>(hTotal);
    t.vDisplay = static_cast<std::uint16_t>(h);
    t.vSyncStart = static_cast<std::uint16_t>(h + vFrontPorch);
    t.vSyncEnd = static_cast<std::uint16_t>(h + vFrontPorch + vSync);
    t.vTotal = static_cast<std::uint16_t>(vTotal);
    return t;
}

} // namespace slatewick::platform::display
