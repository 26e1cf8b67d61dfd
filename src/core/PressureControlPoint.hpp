#pragma once

#include "protocol/json/JsonValue.hpp"

#include <nlohmann/json.hpp>
#include <span>
#include <vector>

namespace slatewick::core {

// One point of a pressure curve in the unit square: input pressure x, output pressure y.
class PressureControlPoint {
public:
    constexpr PressureControlPoint() = default;
    // Each coordinate is clamped to [0, 1]; NaN becomes 0.
    constexpr PressureControlPoint(double x, double y) : x_(clamp(x)), y_(clamp(y)) {}

    constexpr double x() const { return x_; }
    constexpr double y() const { return y_; }

    // {"x": ..., "y": ...}, both keys required. Read values are clamped like constructed ones,
    // so a hand-edited document cannot place a point outside the unit square.
    nlohmann::json toJson() const;
    static PressureControlPoint fromJson(const protocol::json::JsonValue& value);

    friend constexpr bool operator==(const PressureControlPoint&,
                                     const PressureControlPoint&) = default;

private:
    static constexpr double clamp(double v) {
        if (!(v > 0)) {
            return 0;
        }
        return v > 1 ? 1 : v;
    }

    double x_ = 0;
    double y_ = 0;
};

// A list of points is a JSON array of point objects.
nlohmann::json toJson(std::span<const PressureControlPoint> points);
std::vector<PressureControlPoint>
pressureControlPointsFromJson(const protocol::json::JsonValue& value);

} // namespace slatewick::core
