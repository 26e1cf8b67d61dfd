/*
 * Moves the last output part of the way towards each new point, by a weight that grows with speed
 * and shrinks with strength. Each sample depends on the one before, so samples must arrive in
 * drawing order, with reset() between strokes.
 */
#include "core/StrokeSmoother.hpp"

#include <algorithm>
#include <cmath>

namespace slatewick::core {

namespace {

double clampedStrength(double strength) {
    // Positive infinity also ends up as 0, not 1.
    if (!std::isfinite(strength) || strength <= 0) {
        return 0;
    }
    return std::min(strength, 1.0);
}

// Seconds since the previous sample; a 120 Hz frame when the clock gives nothing usable.
double elapsedSeconds(std::uint64_t timestampNs, std::uint64_t previousNs) {
    // This test comes before the subtraction because the timestamps are unsigned and a step
    // backwards would wrap to a huge interval.
    if (timestampNs <= previousNs || previousNs == 0) {
        return 1.0 / 120.0;
    }
    const double seconds = static_cast<double>(timestampNs - previousNs) / 1e9;
    return std::min(std::max(seconds, 1e-4), 0.1);
}

} // namespace

StrokeSmoother::StrokeSmoother(double strength) : strength_(clampedStrength(strength)) {}

void StrokeSmoother::setStrength(double strength) {
    strength_ = clampedStrength(strength);
}

void StrokeSmoother::reset() {
    lastFiltered_.reset();
    lastRaw_.reset();
    lastTimestampNs_ = 0;
}

DisplayPoint StrokeSmoother::smooth(DisplayPoint point, std::uint64_t timestampNs) {
    // The first point passes through unchanged. So does every point at negligible strength, but
    // the state is still recorded, so smoothing that is turned up mid-stroke continues from the
    // newest point.
    if (!lastFiltered_ || strength_ <= 1e-4) {
        lastFiltered_ = point;
        lastRaw_ = point;
        lastTimestampNs_ = timestampNs;
        return point;
    }
    // At strength 0.5 the base weight is 0.56; a move of 10 units in 10 ms is a speed of 1000,
    // which adds 0.1875 and gives 0.7475.
    double alpha = 1 - 0.88 * strength_;
    if (lastRaw_) {
        const double dist = std::hypot(point.x - lastRaw_->x, point.y - lastRaw_->y);
        const double speed = dist / elapsedSeconds(timestampNs, lastTimestampNs_);
        const double boost = (1 - 0.5 * strength_) * speed * 0.00025;
        alpha = std::min(alpha + std::min(boost, 0.5), 1.0);
    }
    const DisplayPoint previous = *lastFiltered_;
    const DisplayPoint out{previous.x + alpha * (point.x - previous.x),
                           previous.y + alpha * (point.y - previous.y)};
    lastFiltered_ = out;
    lastRaw_ = point;
    lastTimestampNs_ = timestampNs;
    return out;
}

} // namespace slatewick::core
