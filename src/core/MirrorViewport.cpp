#include "core/MirrorViewport.hpp"

#include <algorithm>
#include <cmath>

namespace slatewick::core::MirrorViewport {

namespace {

double finiteOr(double value, double fallback) {
    return std::isfinite(value) ? value : fallback;
}

double clampValue(double value, double lower, double upper) {
    return std::min(std::max(value, lower), upper);
}

} // namespace

DisplayRect aspectFitViewport(std::int64_t sourceWidth, std::int64_t sourceHeight,
                              std::int64_t targetWidth, std::int64_t targetHeight) {
    if (sourceWidth <= 0 || sourceHeight <= 0 || targetWidth <= 0 || targetHeight <= 0) {
        return fullViewport;
    }
    const double sourceRatio = static_cast<double>(sourceWidth) / static_cast<double>(sourceHeight);
    const double targetRatio = static_cast<double>(targetWidth) / static_cast<double>(targetHeight);
    const double width = std::min(targetRatio / sourceRatio, 1.0);
    const double height = std::min(sourceRatio / targetRatio, 1.0);
    return {(1 - width) / 2, (1 - height) / 2, width, height};
}

DisplayRect clampedViewport(const DisplayRect& rect, double minimumSize) {
    const double m = clampValue(finiteOr(minimumSize, defaultMinimumSize), 1e-9, 1);
    const double width = clampValue(finiteOr(rect.width, 1), m, 1);
    const double height = clampValue(finiteOr(rect.height, 1), m, 1);
    const double x = clampValue(finiteOr(rect.x, 0), 0, 1 - width);
    const double y = clampValue(finiteOr(rect.y, 0), 0, 1 - height);
    return {x, y, width, height};
}

DisplayRect requestedViewport(const DisplayRect& requested, const DisplayRect& base) {
    if (!isValid(requested) || !isValid(base)) {
        return base;
    }
    const double s = clampValue(std::max(requested.width, requested.height), 0.25, 1);
    return clampedViewport({requested.x, requested.y, base.width * s, base.height * s}, 0);
}

DisplayRect zoomedViewport(const DisplayRect& rect, double zoom, double anchorX, double anchorY,
                           double minimumSize) {
    zoom = clampValue(finiteOr(zoom, 1), 0.25, 4);
    anchorX = clampValue(finiteOr(anchorX, 0.5), 0, 1);
    anchorY = clampValue(finiteOr(anchorY, 0.5), 0, 1);
    if (!isValid(rect)) {
        return fullViewport;
    }
    const double fixedX = rect.x + rect.width * anchorX;
    const double fixedY = rect.y + rect.height * anchorY;
    const double longest = std::max(rect.width, rect.height);
    const double lower = std::isfinite(minimumSize) ? std::max(minimumSize, 0.05) : 0.25;
    const double newLongest = clampValue(longest / zoom, lower, 1);
    const double k = newLongest / longest;
    const double newWidth = rect.width * k;
    const double newHeight = rect.height * k;
    return clampedViewport(
        {fixedX - anchorX * newWidth, fixedY - anchorY * newHeight, newWidth, newHeight}, 0);
}

DisplayRect pannedViewport(const DisplayRect& rect, double dx, double dy) {
    if (!isValid(rect)) {
        return fullViewport;
    }
    dx = finiteOr(dx, 0);
    dy = finiteOr(dy, 0);
    return clampedViewport(
        {rect.x - dx * rect.width, rect.y - dy * rect.height, rect.width, rect.height}, 0);
}

double zoomFactor(const DisplayRect& rect) {
    if (!isValid(rect)) {
        return 1;
    }
    const double z = std::min(1 / std::max(rect.width, rect.height), 4.0);
    return z < 1 ? 1 : z;
}

} // namespace slatewick::core::MirrorViewport
