#pragma once

#include "pipeline/XvfbPainter.hpp"
#include "sim-ipad/VideoReceiver.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace slatewick::session::testing {

using pipeline::testing::Rgb;

// Mean colour of a rectangle of an RGB picture `width` pixels wide.
inline Rgb meanColour(const std::vector<std::uint8_t>& rgb, std::int64_t width, std::int64_t x0,
                      std::int64_t y0, std::int64_t w, std::int64_t h) {
    double sum[3] = {};
    for (std::int64_t y = y0; y < y0 + h; ++y) {
        for (std::int64_t x = x0; x < x0 + w; ++x) {
            for (int c = 0; c < 3; ++c) {
                sum[c] += rgb[static_cast<std::size_t>((y * width + x) * 3 + c)];
            }
        }
    }
    const double n = static_cast<double>(w * h);
    return {static_cast<std::uint8_t>(sum[0] / n + 0.5),
            static_cast<std::uint8_t>(sum[1] / n + 0.5),
            static_cast<std::uint8_t>(sum[2] / n + 0.5)};
}

// Flat areas come through 8-bit video-range YCbCr within a few levels; a swapped plane or
// channel, or a picture of something else, is off by more than a hundred.
inline bool near(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) <= 12 && std::abs(a.g - b.g) <= 12 && std::abs(a.b - b.b) <= 12;
}

// A region of the picture, in fractions of its size, and the colour it should have.
struct ExpectedArea {
    double x, y, width, height;
    Rgb colour;
};

// Whether the picture is `width` x `height` and each area has its colour. Keep areas away from
// colour edges: chroma subsampling and the encoder's blocks blend neighbours there.
inline bool pictureShows(const std::optional<platform::encode::PictureBuffer>& picture,
                         std::int64_t width, std::int64_t height,
                         const std::vector<ExpectedArea>& areas) {
    if (!picture || picture->width != width || picture->height != height) {
        return false;
    }
    const auto rgb = simipad::rgbOf(*picture);
    for (const auto& area : areas) {
        const auto x = static_cast<std::int64_t>(area.x * static_cast<double>(width));
        const auto y = static_cast<std::int64_t>(area.y * static_cast<double>(height));
        const auto w = static_cast<std::int64_t>(area.width * static_cast<double>(width));
        const auto h = static_cast<std::int64_t>(area.height * static_cast<double>(height));
        if (!near(meanColour(rgb, width, x, y, w, h), area.colour)) {
            return false;
        }
    }
    return true;
}

} // namespace slatewick::session::testing
