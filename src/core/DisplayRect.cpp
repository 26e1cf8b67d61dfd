#include "core/DisplayRect.hpp"

#include <algorithm>
#include <cmath>

namespace slatewick::core {

double ulp(double v) {
    if (!std::isnormal(v)) {
        return 0;
    }
    int exponent = 0;
    std::frexp(v, &exponent);
    // frexp gives a mantissa in [0.5, 1), one exponent above the binary exponent of [1, 2).
    return std::ldexp(1.0, exponent - 1 - 52);
}

namespace {

double minimumExtent(double origin) {
    return std::max(1e-9, ulp(std::fabs(origin)));
}

} // namespace

bool isValid(const DisplayRect& rect) {
    if (!std::isfinite(rect.x) || !std::isfinite(rect.y) || !std::isfinite(rect.width) ||
        !std::isfinite(rect.height)) {
        return false;
    }
    return rect.width > minimumExtent(rect.x) && rect.height > minimumExtent(rect.y);
}

} // namespace slatewick::core
