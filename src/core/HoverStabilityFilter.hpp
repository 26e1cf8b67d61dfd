#pragma once

#include "core/DisplayPoint.hpp"

#include <cstdint>
#include <optional>

namespace slatewick::core {

// Drops hover samples that jump back toward a stroke's start just after the pen leaves the glass.
class HoverStabilityFilter {
public:
    explicit HoverStabilityFilter(std::uint64_t staleWindowNs = 300'000'000,
                                  double jumpRatioThreshold = 0.6);

    void strokeBegan(DisplayPoint point);
    void strokeMoved(DisplayPoint point);
    void strokeEnded(DisplayPoint point, std::uint64_t timestampNs);

    // The point, or nothing when it is a post-stroke jump; accepted points are remembered.
    std::optional<DisplayPoint> filterHover(DisplayPoint point, std::uint64_t timestampNs);
    bool isPostStrokeJump(DisplayPoint point, std::uint64_t timestampNs) const;

    std::uint64_t staleWindowNs() const { return staleWindowNs_; }
    double jumpRatioThreshold() const { return jumpRatioThreshold_; }
    const std::optional<DisplayPoint>& strokeOrigin() const { return strokeOrigin_; }
    const std::optional<DisplayPoint>& lastStrokeEnd() const { return lastStrokeEnd_; }
    double lastStrokeLength() const { return lastStrokeLength_; }
    const std::optional<std::uint64_t>& lastPenUpTimestampNs() const {
        return lastPenUpTimestampNs_;
    }
    const std::optional<DisplayPoint>& lastValidHoverPoint() const { return lastValidHoverPoint_; }

private:
    std::uint64_t staleWindowNs_;
    double jumpRatioThreshold_;
    std::optional<DisplayPoint> strokeOrigin_;
    std::optional<DisplayPoint> lastStrokeEnd_;
    double lastStrokeLength_ = 0;
    std::optional<std::uint64_t> lastPenUpTimestampNs_;
    std::optional<DisplayPoint> lastValidHoverPoint_;
};

} // namespace slatewick::core
