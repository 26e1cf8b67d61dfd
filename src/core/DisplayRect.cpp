#include "core/DisplayRect.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace slatewick::core {

double ulp(double v) {
    if (!std::isnormal(v)) {
        return 0;
    }
    // Built from the exponent bits rather than with frexp and ldexp: mappers are validated per
    // pen sample, and the two library calls were most of that cost.
    const std::uint64_t biased = (std::bit_cast<std::uint64_t>(v) >> 52) & 0x7ff;
    if (biased > 52) {
        return std::bit_cast<double>((biased - 52) << 52);
    }
    // Small enough that the spacing itself is subnormal.
    return std::bit_cast<double>(std::uint64_t{1} << (biased - 1));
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
