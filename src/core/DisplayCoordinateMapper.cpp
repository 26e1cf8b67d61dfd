#include "core/DisplayCoordinateMapper.hpp"

#include "core/CoordinateMappingError.hpp"

#include <algorithm>
#include <cmath>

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

DisplayCoordinateMapper::DisplayCoordinateMapper(const StableDisplayDescriptor& display,
                                                 DisplayRect normalizedViewport)
    : bounds_(display.bounds), scaleFactor_(display.scaleFactor),
      normalizedViewport_(normalizedViewport) {
    if (!isValid(bounds_)) {
        throw CoordinateMappingError(CoordinateMappingError::Code::invalidDisplayBounds);
    }
    const DisplayRect& v = normalizedViewport_;
    if (!isValid(v) || v.x < 0 || v.y < 0 || v.x + v.width > viewportLimit ||
        v.y + v.height > viewportLimit) {
        throw CoordinateMappingError(CoordinateMappingError::Code::invalidViewportRect);
    }
    const std::string_view uuid = display.displayUUID;
    if (uuid.size() <= inlineUUID_.size()) {
        std::copy(uuid.begin(), uuid.end(), inlineUUID_.begin());
        inlineUUIDLength_ = uuid.size();
    } else {
        longUUID_ = uuid;
    }
}

StableDisplayDescriptor DisplayCoordinateMapper::display() const {
    return {std::string(displayUUID()), bounds_, scaleFactor_};
}

std::string_view DisplayCoordinateMapper::displayUUID() const {
    if (!longUUID_.empty()) {
        return longUUID_;
    }
    return {inlineUUID_.data(), inlineUUIDLength_};
}

DisplayPoint DisplayCoordinateMapper::mapToDisplay(double normalizedX, double normalizedY) const {
    const DisplayRect& b = bounds_;
    const DisplayRect& v = normalizedViewport_;
    return {mapAxis(normalizedX, v.x, v.width, b.x, b.width),
            mapAxis(normalizedY, v.y, v.height, b.y, b.height)};
}

} // namespace slatewick::core
