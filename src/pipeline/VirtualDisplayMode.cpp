#include "pipeline/VirtualDisplayController.hpp"

#include <algorithm>
#include <cmath>

namespace slatewick::pipeline {

namespace {

std::int64_t even(std::int64_t v) {
    return v & ~std::int64_t{1};
}

} // namespace

std::vector<VirtualDisplayMode> makeModeList(std::int64_t width, std::int64_t height,
                                             double refreshRateHz) {
    std::int64_t longSide = std::max(width, height);
    longSide = longSide < 1000 ? 1000 : even(longSide);
    std::int64_t shortSide = std::min(width, height);
    shortSide = shortSide < 721 ? 720 : even(shortSide);
    const bool landscape = width >= height;
    const std::int64_t w = landscape ? longSide : shortSide;
    const std::int64_t h = landscape ? shortSide : longSide;
    const std::int64_t halfW = even(w / 2);
    const std::int64_t halfH = even(h / 2);

    std::vector<VirtualDisplayMode> modes;
    for (const double scale : {1.0, 0.875, 0.75, 1.125}) {
        // std::llround rounds a half away from zero.
        modes.push_back({even(std::llround(scale * static_cast<double>(halfW))),
                         even(std::llround(scale * static_cast<double>(halfH))), refreshRateHz,
                         true});
    }
    modes.push_back({w, h, refreshRateHz, false});
    return modes;
}

} // namespace slatewick::pipeline
