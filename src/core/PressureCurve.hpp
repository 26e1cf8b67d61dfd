#pragma once

#include "core/PressureControlPoint.hpp"
#include "core/PressureCurvePreset.hpp"

#include <span>
#include <vector>

namespace slatewick::core {

// Reshapes pen pressure through a monotone piecewise cubic over a few control points, so that
// more pressure never gives less output.
class PressureCurve {
public:
    // Points in any order, possibly empty: sorted by x, closed with (0, 0) and (1, 1) where the
    // ends are missing, and made non-decreasing in y.
    explicit PressureCurve(std::vector<PressureControlPoint> points);
    explicit PressureCurve(PressureCurvePreset preset);

    const std::vector<PressureControlPoint>& controlPoints() const { return controlPoints_; }
    const std::vector<double>& tangents() const { return tangents_; }

    // Pressure in [0, 1] for any input; non-finite input counts as 0. Allocation-free.
    double evaluate(double pressure) const;

    // Fritsch-Carlson tangents limited to a circle of radius 3, for points sorted by x.
    static std::vector<double> monotoneTangents(std::span<const PressureControlPoint> points);

    friend bool operator==(const PressureCurve&, const PressureCurve&) = default;

private:
    std::vector<PressureControlPoint> controlPoints_;
    std::vector<double> tangents_;
};

} // namespace slatewick::core
