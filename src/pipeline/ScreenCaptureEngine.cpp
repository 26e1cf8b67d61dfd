#include "pipeline/ScreenCaptureEngine.hpp"

#include <algorithm>
#include <cmath>

namespace slatewick::pipeline {

std::string ScreenCaptureError::text() const {
    switch (code) {
    case Code::displayNotFound:
        return "displayNotFound(" + std::to_string(displayID) + ")";
    case Code::permissionDenied:
        return "permissionDenied";
    case Code::cancelled:
        return "cancelled";
    case Code::system:
        break;
    }
    return description;
}

std::int64_t ScreenCaptureEngine::evenAtLeastTwo(std::int64_t value) {
    return value < 3 ? 2 : value & ~std::int64_t{1};
}

core::DisplayRect ScreenCaptureEngine::sourceRectInPoints(core::DisplayRect rect,
                                                          double displayWidth,
                                                          double displayHeight) {
    const double minW = 16 / std::max(displayWidth, 16.0);
    const double minH = 16 / std::max(displayHeight, 16.0);
    // A fraction of 1 or more, or not a number, is the whole side.
    const double w = rect.width < 1 ? std::max(rect.width, minW) : 1;
    const double h = rect.height < 1 ? std::max(rect.height, minH) : 1;
    // max/min with the bound first, so that a NaN origin becomes the bound.
    const double x = std::max(0.0, std::min(1 - w, rect.x));
    const double y = std::max(0.0, std::min(1 - h, rect.y));
    return {x * displayWidth, y * displayHeight, std::max(w * displayWidth, 16.0),
            std::max(h * displayHeight, 16.0)};
}

CaptureSize ScreenCaptureEngine::fittedCaptureSize(std::int64_t sw, std::int64_t sh,
                                                   std::int64_t mw, std::int64_t mh) {
    sw = std::max<std::int64_t>(sw, 2);
    sh = std::max<std::int64_t>(sh, 2);
    mw = std::max<std::int64_t>(mw, 2);
    mh = std::max<std::int64_t>(mh, 2);
    if (sw <= mw && sh <= mh) {
        return {sw & ~std::int64_t{1}, sh & ~std::int64_t{1}};
    }
    const double s = std::min(static_cast<double>(mw) / static_cast<double>(sw),
                              static_cast<double>(mh) / static_cast<double>(sh));
    return {evenAtLeastTwo(std::llround(static_cast<double>(sw) * s)),
            evenAtLeastTwo(std::llround(static_cast<double>(sh) * s))};
}

namespace {

double clampedFraction(double fraction) {
    return std::isnan(fraction) ? 1 : std::clamp(fraction, 0.0, 1.0);
}

} // namespace

CaptureSize ScreenCaptureEngine::captureOutputSize(std::int64_t pw, std::int64_t ph,
                                                   protocol::QualityMode quality, std::int64_t tw,
                                                   std::int64_t th, core::DisplayRect rect) {
    const auto sourceSide = [](std::int64_t pixels, double fraction) {
        const double side =
            static_cast<double>(std::max<std::int64_t>(pixels, 2)) * clampedFraction(fraction);
        return std::max<std::int64_t>(std::llround(side), 16);
    };
    const std::int64_t sw = sourceSide(pw, rect.width);
    const std::int64_t sh = sourceSide(ph, rect.height);
    std::int64_t longSide = std::max(tw, th);
    std::int64_t shortSide = std::min(tw, th);
    if (quality == protocol::QualityMode::lowLatency) {
        longSide = std::min<std::int64_t>(longSide, 1920);
        shortSide = std::min<std::int64_t>(shortSide, 1280);
    }
    return sw < sh ? fittedCaptureSize(sw, sh, shortSide, longSide)
                   : fittedCaptureSize(sw, sh, longSide, shortSide);
}

} // namespace slatewick::pipeline
