/*
 * Renders the tray glyph into an in-memory cairo surface and checks the resulting pixels, with no
 * reference image. draw() copies the surface into an Image, and the tests then compare two sizes
 * with each other or look at the colour and the corners of one.
 */
#include "platform/tray/TrayIconImage.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace slatewick::platform::tray {
namespace {

struct Image {
    int size;
    std::vector<std::uint32_t> pixels;
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * size + x)]; }
    static double alpha(std::uint32_t argb) { return (argb >> 24) / 255.0; }
};

Image draw(int size, bool light) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    drawTrayGlyph(cr, size, light);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    Image image{size, {}};
    const auto* data = cairo_image_surface_get_data(surface);
    // A row may take more than size * 4 bytes, so each row is found through the stride and its
    // padding is left out of the copy.
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            image.pixels.push_back(
                *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
        }
    }
    cairo_surface_destroy(surface);
    return image;
}

TEST(TrayIconImageTest, TwiceTheSizeIsTheSameDrawingScaled) {
    const auto small = draw(18, false);
    const auto large = draw(36, false);
    double difference = 0;
    double ink = 0;
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 18; ++x) {
            // Averages the 2x2 block of the large drawing that covers one small pixel: (3, 5) is
            // compared with columns 6 and 7 of rows 10 and 11.
            const double quad =
                (Image::alpha(large.at(2 * x, 2 * y)) + Image::alpha(large.at(2 * x + 1, 2 * y)) +
                 Image::alpha(large.at(2 * x, 2 * y + 1)) +
                 Image::alpha(large.at(2 * x + 1, 2 * y + 1))) /
                4;
            difference += std::abs(quad - Image::alpha(small.at(x, y)));
            ink += Image::alpha(small.at(x, y));
        }
    }
    // A drawing that ignored the size would leave three quarters of the large one empty.
    EXPECT_GT(ink, 30);
    EXPECT_LT(difference / ink, 0.15);
}

TEST(TrayIconImageTest, LightForDarkPanelsDarkForLightOnes) {
    for (const bool light : {true, false}) {
        const auto image = draw(36, light);
        int opaque = 0;
        for (const auto pixel : image.pixels) {
            // ARGB32 colours are premultiplied by alpha, so a half-transparent white edge does not
            // read as 0xffffff. Only fully opaque pixels show the glyph's colour unchanged.
            if ((pixel >> 24) == 0xff) {
                ++opaque;
                EXPECT_EQ(pixel & 0xffffff, light ? 0xffffffu : 0u);
            }
        }
        EXPECT_GT(opaque, 50);
        // The corners outside the rounded square stay clear.
        EXPECT_EQ(image.at(0, 0) >> 24, 0u);
        EXPECT_EQ(image.at(35, 35) >> 24, 0u);
    }
}

} // namespace
} // namespace slatewick::platform::tray
