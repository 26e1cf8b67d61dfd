#pragma once

#include "core/DisplayPoint.hpp"

#include <cstdint>
#include <optional>

namespace slatewick::core {

// Exponential smoothing of a drawn stroke whose weight follows the pen's speed: slow strokes are
// steadied, fast strokes follow the pen closely.
class StrokeSmoother {
public:
    explicit StrokeSmoother(double strength);

    double strength() const { return strength_; }
    // Clamped to [0, 1]; non-finite becomes 0.
    void setStrength(double strength);

    void reset();
    DisplayPoint smooth(DisplayPoint point, std::uint64_t timestampNs);

    const std::optional<DisplayPoint>& lastFiltered() const { return lastFiltered_; }
    const std::optional<DisplayPoint>& lastRaw() const { return lastRaw_; }
    std::uint64_t lastTimestampNs() const { return lastTimestampNs_; }

private:
    double strength_;
    std::optional<DisplayPoint> lastFiltered_;
    std::optional<DisplayPoint> lastRaw_;
    std::uint64_t lastTimestampNs_ = 0;
};

} // namespace slatewick::core
