#include "core/PressureCurve.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace slatewick::core {

namespace {

constexpr double epsilon = 1e-9;
constexpr double circleRadius = 3;

double unitClamped(double v) {
    if (!(v > 0)) {
        return 0;
    }
    return v > 1 ? 1 : v;
}

std::vector<PressureControlPoint> sanitized(std::vector<PressureControlPoint> points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const auto& a, const auto& b) { return a.x() < b.x(); });
    if (points.empty()) {
        points = {{0, 0}, {1, 1}};
    } else {
        if (points.front().x() > 0) {
            points.insert(points.begin(), PressureControlPoint{0, 0});
        }
        if (points.back().x() < 1) {
            points.emplace_back(1, 1);
        }
    }
    double running = 0;
    for (auto& point : points) {
        if (running > point.y()) {
            point = PressureControlPoint{point.x(), running};
        }
        running = point.y();
    }
    return points;
}

} // namespace

PressureCurve::PressureCurve(std::vector<PressureControlPoint> points)
    : controlPoints_(sanitized(std::move(points))), tangents_(monotoneTangents(controlPoints_)) {}

PressureCurve::PressureCurve(PressureCurvePreset preset)
    : PressureCurve(presetControlPoints(preset)) {}

std::vector<double> PressureCurve::monotoneTangents(std::span<const PressureControlPoint> points) {
    const std::size_t n = points.size();
    if (n == 0) {
        return {};
    }
    if (n == 1) {
        return {0};
    }
    std::vector<double> secants(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double dx = points[i + 1].x() - points[i].x();
        secants[i] = dx > epsilon ? (points[i + 1].y() - points[i].y()) / dx : 0;
    }
    std::vector<double> m(n);
    m[0] = secants[0];
    m[n - 1] = secants[n - 2];
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const double before = secants[k - 1];
        const double after = secants[k];
        m[k] = before != 0 && after != 0 ? (before + after) / 2 : 0;
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double d = secants[i];
        if (std::fabs(d) <= epsilon) {
            m[i] = 0;
            m[i + 1] = 0;
            continue;
        }
        const double a = m[i] / d;
        const double b = m[i + 1] / d;
        const double f = std::hypot(a, b);
        if (f > circleRadius) {
            m[i] = (circleRadius / f) * a * d;
            m[i + 1] = (circleRadius / f) * b * d;
        }
    }
    return m;
}

double PressureCurve::evaluate(double pressure) const {
    const double t = std::isfinite(pressure) ? unitClamped(pressure) : 0;
    const std::size_t n = controlPoints_.size();
    if (n < 2) {
        return t;
    }
    // The points always lie in the unit square, but the result is clamped as well so that no
    // curve can ever post a pressure outside [0, 1].
    if (t <= controlPoints_.front().x()) {
        return unitClamped(controlPoints_.front().y());
    }
    if (t >= controlPoints_.back().x()) {
        return unitClamped(controlPoints_.back().y());
    }
    // The first segment whose far end reaches t; its near end then lies below t. A binary search
    // finds the same segment as a scan and keeps a long list from a stored document cheap.
    const auto far = std::lower_bound(controlPoints_.begin() + 1, controlPoints_.end(), t,
                                      [](const auto& point, double v) { return point.x() < v; });
    if (far == controlPoints_.end()) {
        return t;
    }
    const auto i = static_cast<std::size_t>(far - controlPoints_.begin()) - 1;
    const PressureControlPoint& p0 = controlPoints_[i];
    const PressureControlPoint& p1 = controlPoints_[i + 1];
    const double h = p1.x() - p0.x();
    if (h <= epsilon) {
        return unitClamped(p1.y());
    }
    const double s = (t - p0.x()) / h;
    if (n == 2) {
        return unitClamped(p0.y() + s * (p1.y() - p0.y()));
    }
    const double s2 = s * s;
    const double s3 = s2 * s;
    double v = (2 * s3 - 3 * s2 + 1) * p0.y() + (s3 - 2 * s2 + s) * h * tangents_[i] +
               (3 * s2 - 2 * s3) * p1.y() + (s3 - s2) * h * tangents_[i + 1];
    v = std::max(v, p0.y());
    if (v > p1.y()) {
        v = p1.y();
    }
    return unitClamped(v);
}

} // namespace slatewick::core
