#include "core/DisplayCoordinateMapper.hpp"

#include "core/CoordinateMappingError.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace slatewick::core {

namespace {

// Slightly above 1 so that viewports built from rounded fractions are still accepted.
constexpr double viewportLimit = 1.000001;

// Infinity counts as no input at all, so it maps like 0 rather than like the far edge.
double clampedFraction(double p) {
    if (!std::isfinite(p) || p <= 0) {
        return 0;
    }
    return std::min(p, 1.0);
}

double mapAxis(double p, double viewportOrigin, double viewportSize, double boundsOrigin,
               double boundsSize) {
    const double q =
        boundsOrigin + (viewportOrigin + clampedFraction(p) * viewportSize) * boundsSize;
    const double upper = boundsSize > 1 ? boundsOrigin + boundsSize - 1 : boundsOrigin;
    return std::min(std::max(q, boundsOrigin), upper);
}

} // namespace

DisplayCoordinateMapper::DisplayCoordinateMapper(StableDisplayDescriptor display,
                                                 DisplayRect normalizedViewport)
    : display_(std::move(display)), normalizedViewport_(normalizedViewport) {
    if (!isValid(display_.bounds)) {
        throw CoordinateMappingError(CoordinateMappingError::Code::invalidDisplayBounds);
    }
    const DisplayRect& v = normalizedViewport_;
    if (!isValid(v) || v.x < 0 || v.y < 0 || v.x + v.width > viewportLimit ||
        v.y + v.height > viewportLimit) {
        throw CoordinateMappingError(CoordinateMappingError::Code::invalidViewportRect);
    }
}

DisplayPoint DisplayCoordinateMapper::mapToDisplay(double normalizedX, double normalizedY) const {
    const DisplayRect& b = display_.bounds;
    const DisplayRect& v = normalizedViewport_;
    return {mapAxis(normalizedX, v.x, v.width, b.x, b.width),
            mapAxis(normalizedY, v.y, v.height, b.y, b.height)};
}

} // namespace slatewick::core
