#pragma once

// Sets or resets the crop rectangle of a display, named by its UUID. Fields are in wire order.

#include "protocol/ViewportCommandKind.hpp"

#include <string>

namespace slatewick::protocol {

struct ViewportCommandPacket {
    ViewportCommandKind kind = ViewportCommandKind::setCropRect;
    std::string displayUUID;
    float rectX = 0;
    float rectY = 0;
    float rectWidth = 0;
    float rectHeight = 0;

    friend bool operator==(const ViewportCommandPacket&, const ViewportCommandPacket&) = default;
};

} // namespace slatewick::protocol
