#include "platform/capture/BgrxToNv12.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace slatewick::platform::capture {
namespace {

struct Picture {
    int width;
    int height;
    std::int64_t lumaStride;
    std::int64_t chromaStride;
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> chroma;

    // Strides wider than the rows, with a guard byte pattern, to catch writes past a row.
    Picture(int w, int h)
        : width(w), height(h), lumaStride(w + 5), chromaStride((w + 1) / 2 * 2 + 3),
          luma(static_cast<std::size_t>(lumaStride * h), 0xAA),
          chroma(static_cast<std::size_t>(chromaStride * ((h + 1) / 2)), 0xAA) {}
    Nv12Target target() { return {luma.data(), lumaStride, chroma.data(), chromaStride}; }
};

std::vector<std::uint8_t> noise(int height, std::int64_t stride) {
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(stride * height));
    std::uint32_t state = 12345;
    for (auto& b : bgrx) {
        state = state * 1664525 + 1013904223;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return bgrx;
}

TEST(BgrxToNv12Test, FastPathGivesTheReferenceBytesAtEverySizeAndLeavesPaddingAlone) {
    // Widths around the 8- and 16-pixel steps and odd sizes, whose last column or row stands
    // alone.
    const std::pair<int, int> sizes[] = {{1, 1},  {2, 2},   {7, 3},   {8, 2},  {9, 5},
                                         {15, 4}, {16, 1},  {17, 17}, {24, 3}, {31, 2},
                                         {33, 3}, {64, 33}, {1921, 7}};
    for (const auto& [w, h] : sizes) {
        const std::int64_t stride = static_cast<std::int64_t>(w) * 4 + 12;
        const auto bgrx = noise(h, stride);
        Picture fast(w, h);
        Picture reference(w, h);
        convertBgrxToNv12(bgrx.data(), stride, w, h, fast.target());
        convertBgrxToNv12Scalar(bgrx.data(), stride, w, h, reference.target());
        EXPECT_EQ(fast.luma, reference.luma) << w << "x" << h;
        EXPECT_EQ(fast.chroma, reference.chroma) << w << "x" << h;
        EXPECT_EQ(fast.luma[static_cast<std::size_t>(w)], 0xAA) << "luma padding " << w;
        EXPECT_EQ(fast.chroma[static_cast<std::size_t>((w + 1) / 2 * 2)], 0xAA)
            << "chroma padding " << w;
    }
}

TEST(BgrxToNv12Test, ColoursLandOnTheVideoRangeBT709Values) {
    struct Row {
        std::uint8_t b, g, r;
        int y, cb, cr;
    };
    // 16 + 219 * Kr/g/b weighted luma; chroma 128 + 224 * the scaled colour differences.
    const Row rows[] = {
        {0, 0, 0, 16, 128, 128},  {255, 255, 255, 235, 128, 128}, {0, 0, 255, 63, 102, 240},
        {0, 255, 0, 173, 42, 26}, {255, 0, 0, 32, 240, 118},      {128, 128, 128, 126, 128, 128},
    };
    for (const auto& row : rows) {
        // 16 pixels: both the SIMD body and a scalar tail see the colour.
        constexpr int w = 17;
        constexpr int h = 2;
        std::vector<std::uint8_t> bgrx(w * h * 4);
        for (std::size_t i = 0; i < bgrx.size(); i += 4) {
            bgrx[i] = row.b;
            bgrx[i + 1] = row.g;
            bgrx[i + 2] = row.r;
            bgrx[i + 3] = 0x5A; // the fourth byte is ignored
        }
        Picture out(w, h);
        convertBgrxToNv12(bgrx.data(), w * 4, w, h, out.target());
        for (int x : {0, w - 1}) {
            EXPECT_NEAR(out.luma[static_cast<std::size_t>(x)], row.y, 1) << int(row.r) << " " << x;
            EXPECT_NEAR(out.chroma[static_cast<std::size_t>(x / 2 * 2)], row.cb, 1) << int(row.r);
            EXPECT_NEAR(out.chroma[static_cast<std::size_t>(x / 2 * 2 + 1)], row.cr, 1)
                << int(row.r);
        }
    }
}

TEST(BgrxToNv12Test, DisplayP3IsTheSameConversionOfRowsMappedToP3First) {
    // Mapping in place and converting by the reference gives what the fast path gives for P3,
    // at sizes around its steps and with a lone last row.
    for (const auto& [w, h] :
         {std::pair{7, 3}, std::pair{17, 17}, std::pair{33, 2}, std::pair{1921, 5}}) {
        const std::int64_t stride = static_cast<std::int64_t>(w) * 4 + 12;
        const auto bgrx = noise(h, stride);
        auto mapped = bgrx;
        mapSrgbToDisplayP3(mapped.data(), stride, mapped.data(), stride, w, h);
        Picture fast(w, h);
        Picture reference(w, h);
        convertBgrxToNv12(bgrx.data(), stride, w, h, fast.target(), CaptureColorSpace::displayP3);
        convertBgrxToNv12Scalar(mapped.data(), stride, w, h, reference.target());
        EXPECT_EQ(fast.luma, reference.luma) << w << "x" << h;
        EXPECT_EQ(fast.chroma, reference.chroma) << w << "x" << h;
        EXPECT_EQ(fast.luma[static_cast<std::size_t>(w)], 0xAA) << "luma padding " << w;
    }
}

TEST(BgrxToNv12Test, MappingToDisplayP3KeepsGreysAndPullsPrimariesIn) {
    struct Row {
        std::uint8_t r, g, b;
        std::uint8_t p3r, p3g, p3b;
    };
    // The published sRGB to P3 values of the primaries; greys keep their value.
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0},     {255, 255, 255, 255, 255, 255}, {128, 128, 128, 128, 128, 128},
        {1, 1, 1, 1, 1, 1},     {255, 0, 0, 234, 51, 35},       {0, 255, 0, 117, 251, 76},
        {0, 0, 255, 0, 0, 245},
    };
    for (const auto& row : rows) {
        const std::uint8_t in[4] = {row.b, row.g, row.r, 0x5A};
        std::uint8_t out[4] = {};
        mapSrgbToDisplayP3(in, 4, out, 4, 1, 1);
        EXPECT_NEAR(out[2], row.p3r, 1) << int(row.r) << "," << int(row.g) << "," << int(row.b);
        EXPECT_NEAR(out[1], row.p3g, 1) << int(row.r) << "," << int(row.g) << "," << int(row.b);
        EXPECT_NEAR(out[0], row.p3b, 1) << int(row.r) << "," << int(row.g) << "," << int(row.b);
        EXPECT_EQ(out[3], 0x5A);
    }
}

// The conversion written out in doubles: decode, the published sRGB to Display P3 matrix of
// linear light, encode.
std::array<int, 3> displayP3Reference(int r, int g, int b) {
    const auto decode = [](int code) {
        const double v = code / 255.0;
        return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    const auto encode = [](double v) {
        v = std::clamp(v, 0.0, 1.0);
        return static_cast<int>(
            std::lround((v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055) * 255));
    };
    constexpr double m[3][3] = {{0.8224621, 0.1775380, 0.0000000},
                                {0.0331941, 0.9668058, 0.0000000},
                                {0.0170827, 0.0723974, 0.9105199}};
    const double in[3] = {decode(r), decode(g), decode(b)};
    std::array<int, 3> out{};
    for (int row = 0; row < 3; ++row) {
        out[static_cast<std::size_t>(row)] =
            encode(m[row][0] * in[0] + m[row][1] * in[1] + m[row][2] * in[2]);
    }
    return out;
}

TEST(BgrxToNv12Test, MappingToDisplayP3IsWithinOneCodeOfTheFloatConversion) {
    // Every dark code, where the curves are steepest, and a grid over the rest, in all
    // combinations of the three channels; then noise. Neighbours differ, and the row is no
    // multiple of any block width, so every path through the mapping is taken.
    std::vector<int> codes;
    for (int c = 0; c < 24; ++c) {
        codes.push_back(c);
    }
    for (int c = 24; c < 255; c += 9) {
        codes.push_back(c);
    }
    codes.push_back(254);
    codes.push_back(255);
    std::vector<std::uint8_t> bgrx;
    for (int r : codes) {
        for (int g : codes) {
            for (int b : codes) {
                bgrx.insert(bgrx.end(), {static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(g),
                                         static_cast<std::uint8_t>(r), 0});
            }
        }
    }
    const auto random = noise(1, 4 * 100'003);
    bgrx.insert(bgrx.end(), random.begin(), random.end());
    const int width = static_cast<int>(bgrx.size() / 4);
    std::vector<std::uint8_t> mapped(bgrx.size());
    mapSrgbToDisplayP3(bgrx.data(), static_cast<std::int64_t>(bgrx.size()), mapped.data(),
                       static_cast<std::int64_t>(mapped.size()), width, 1);
    int worst = 0;
    int exact = 0;
    for (std::size_t i = 0; i < bgrx.size(); i += 4) {
        const auto want = displayP3Reference(bgrx[i + 2], bgrx[i + 1], bgrx[i]);
        int error = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            error = std::max(error, std::abs(mapped[i + 2 - c] - want[c]));
        }
        ASSERT_LE(error, 1) << "sRGB " << int(bgrx[i + 2]) << "," << int(bgrx[i + 1]) << ","
                            << int(bgrx[i]);
        worst = std::max(worst, error);
        exact += error == 0 ? 1 : 0;
    }
    // Off by one only near a rounding boundary: a bias in a table would miss far more often.
    EXPECT_GT(exact, width * 95 / 100) << "worst " << worst;
}

TEST(BgrxToNv12Test, MappingToDisplayP3TakesRunsFromTheirOwnFirstPixels) {
    // Rows that open with a run of one colour, some of whatever value the mapping starts its
    // run from (all bytes nought or all ones), then change colour inside and between blocks.
    struct Row {
        std::uint32_t first;
        std::uint32_t then;
        int change;
    };
    const Row rows[] = {{0xffffffffU, 0xff102030U, 4},
                        {0x00000000U, 0xff000000U, 5},
                        {0xff0000ffU, 0xff0000ffU, 9},
                        {0x00ff8000U, 0xffffffffU, 1}};
    for (const auto& row : rows) {
        constexpr int w = 13;
        std::vector<std::uint8_t> bgrx(w * 4);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t px = x < row.change ? row.first : row.then;
            for (int c = 0; c < 4; ++c) {
                bgrx[static_cast<std::size_t>(x * 4 + c)] =
                    static_cast<std::uint8_t>(px >> (8 * c));
            }
        }
        std::vector<std::uint8_t> mapped(bgrx.size());
        mapSrgbToDisplayP3(bgrx.data(), w * 4, mapped.data(), w * 4, w, 1);
        for (int x = 0; x < w; ++x) {
            std::uint8_t one[4] = {};
            mapSrgbToDisplayP3(&bgrx[static_cast<std::size_t>(x * 4)], 4, one, 4, 1, 1);
            for (int c = 0; c < 4; ++c) {
                EXPECT_EQ(mapped[static_cast<std::size_t>(x * 4 + c)], one[c])
                    << std::hex << row.first << " column " << std::dec << x;
            }
        }
    }
}

TEST(BgrxToNv12Test, ChromaIsTheMeanOfItsBlock) {
    // A 2x2 block of black and white pixels is mid grey in chroma terms: neutral.
    const std::uint8_t bgrx[2 * 2 * 4] = {0,   0,   0,   0, 255, 255, 255, 0,
                                          255, 255, 255, 0, 0,   0,   0,   0};
    Picture out(2, 2);
    convertBgrxToNv12(bgrx, 8, 2, 2, out.target());
    EXPECT_EQ(out.luma[0], 16);
    EXPECT_EQ(out.luma[1], 235);
    EXPECT_EQ(out.chroma[0], 128);
    EXPECT_EQ(out.chroma[1], 128);
}

} // namespace
} // namespace slatewick::platform::capture
