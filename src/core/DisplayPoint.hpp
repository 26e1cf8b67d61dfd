#pragma once

namespace slatewick::core {

// A position in global desktop coordinates, in points.
struct DisplayPoint {
    double x = 0;
    double y = 0;

    friend bool operator==(const DisplayPoint&, const DisplayPoint&) = default;
};

} // namespace slatewick::core
