#pragma once

#include "core/DisplayPoint.hpp"
#include "core/DisplayRect.hpp"
#include "core/StableDisplayDescriptor.hpp"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace slatewick::core {

// Maps a normalized point inside a viewport of one display to a desktop point on it. Built anew
// for every pen sample, so building one never allocates for a display identifier of up to
// inlineIdentifierCapacity characters (a UUID's text form has 36).
class DisplayCoordinateMapper {
public:
    static constexpr std::size_t inlineIdentifierCapacity = 63;

    // Throws CoordinateMappingError when the bounds are not valid, or the viewport is not a
    // valid rect inside [0, 1.000001] in both axes.
    DisplayCoordinateMapper(const StableDisplayDescriptor& display, DisplayRect normalizedViewport);

    // A copy of the descriptor the mapper was built from.
    StableDisplayDescriptor display() const;
    std::string_view displayUUID() const;
    const DisplayRect& normalizedViewport() const { return normalizedViewport_; }

    // Any input maps to a point inside the display; the far edge maps to its last whole point.
    DisplayPoint mapToDisplay(double normalizedX, double normalizedY) const;

private:
    DisplayRect bounds_;
    double scaleFactor_;
    DisplayRect normalizedViewport_;
    std::array<char, inlineIdentifierCapacity> inlineUUID_{};
    std::size_t inlineUUIDLength_ = 0;
    // Only an identifier too long for the inline buffer lives here.
    std::string longUUID_;
};

} // namespace slatewick::core
