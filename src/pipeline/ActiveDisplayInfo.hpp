#pragma once

#include "core/DisplayRect.hpp"

#include <cstdint>
#include <string>

namespace slatewick::pipeline {

// One active display as the display list reports it. A display whose UUID is not known yet
// carries a temporary id that begins with "SESSION-".
struct ActiveDisplayInfo {
    std::uint32_t displayID = 0;
    std::string uuid;
    // In global points.
    core::DisplayRect bounds;
    std::int64_t pixelWidth = 0;
    std::int64_t pixelHeight = 0;
    double scaleFactor = 1;
    bool isMain = false;

    friend bool operator==(const ActiveDisplayInfo&, const ActiveDisplayInfo&) = default;
};

} // namespace slatewick::pipeline
