#include "core/HoverStabilityFilter.hpp"

#include <cmath>

namespace slatewick::core {

namespace {

double distance(DisplayPoint a, DisplayPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

} // namespace

HoverStabilityFilter::HoverStabilityFilter(std::uint64_t staleWindowNs, double jumpRatioThreshold)
    : staleWindowNs_(staleWindowNs), jumpRatioThreshold_(jumpRatioThreshold) {}

void HoverStabilityFilter::strokeBegan(DisplayPoint point) {
    strokeOrigin_ = point;
    lastStrokeEnd_ = point;
    lastValidHoverPoint_ = point;
    lastStrokeLength_ = 0;
}

void HoverStabilityFilter::strokeMoved(DisplayPoint point) {
    lastStrokeEnd_ = point;
    lastValidHoverPoint_ = point;
    if (strokeOrigin_) {
        lastStrokeLength_ = distance(point, *strokeOrigin_);
    }
}

void HoverStabilityFilter::strokeEnded(DisplayPoint point, std::uint64_t timestampNs) {
    strokeMoved(point);
    lastPenUpTimestampNs_ = timestampNs;
}

std::optional<DisplayPoint> HoverStabilityFilter::filterHover(DisplayPoint point,
                                                              std::uint64_t timestampNs) {
    if (isPostStrokeJump(point, timestampNs)) {
        return std::nullopt;
    }
    lastValidHoverPoint_ = point;
    return point;
}

bool HoverStabilityFilter::isPostStrokeJump(DisplayPoint point, std::uint64_t timestampNs) const {
    if (!lastPenUpTimestampNs_ || !strokeOrigin_ || !lastStrokeEnd_ ||
        !(lastStrokeLength_ > 1e-6)) {
        return false;
    }
    const std::uint64_t penUp = *lastPenUpTimestampNs_;
    if (timestampNs < penUp || timestampNs - penUp > staleWindowNs_) {
        return false;
    }
    const double fromEnd = distance(point, *lastStrokeEnd_);
    const double fromOrigin = distance(point, *strokeOrigin_);
    return fromEnd > fromOrigin && fromEnd > jumpRatioThreshold_ * lastStrokeLength_;
}

} // namespace slatewick::core
