#pragma once

#include "core/DisplayPoint.hpp"
#include "core/DisplayRect.hpp"
#include "core/StableDisplayDescriptor.hpp"

namespace slatewick::core {

// Maps a normalized point inside a viewport of one display to a desktop point on it.
class DisplayCoordinateMapper {
public:
    // Throws CoordinateMappingError when the bounds are not valid, or the viewport is not a
    // valid rect inside [0, 1.000001] in both axes.
    DisplayCoordinateMapper(StableDisplayDescriptor display, DisplayRect normalizedViewport);

    const StableDisplayDescriptor& display() const { return display_; }
    const DisplayRect& normalizedViewport() const { return normalizedViewport_; }

    // Any input maps to a point inside the display; the far edge maps to its last whole point.
    DisplayPoint mapToDisplay(double normalizedX, double normalizedY) const;

private:
    StableDisplayDescriptor display_;
    DisplayRect normalizedViewport_;
};

} // namespace slatewick::core
