#include "pipeline/ScreenCaptureEngine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace slatewick::pipeline {
namespace {

using protocol::QualityMode;
using Engine = ScreenCaptureEngine;

TEST(CaptureGeometryTest, FittedCaptureSize) {
    struct Case {
        std::int64_t sw, sh, mw, mh;
        CaptureSize expected;
    };
    const Case cases[] = {
        {3024, 1964, 2266, 1488, {2266, 1472}}, // scaled by width, heights rounded then even
        {1001, 601, 2000, 2000, {1000, 600}},   // fits: only made even, never scaled up
        {1, 1, 0, 0, {2, 2}},                   // every value raised to 2
        {5, 3, 4, 4, {4, 2}},                   // 2.4 rounds to 2
        {-10, 7, 100, 100, {2, 6}},
        {4000, 3000, 1000, 1000, {1000, 750}},
        {3, 3000, 1000, 1000, {2, 1000}}, // a side scaled below 2 stays 2
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::fittedCaptureSize(c.sw, c.sh, c.mw, c.mh), c.expected)
            << c.sw << "x" << c.sh << " in " << c.mw << "x" << c.mh;
    }
}

TEST(CaptureGeometryTest, CaptureOutputSize) {
    const core::DisplayRect whole{0, 0, 1, 1};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::int64_t pw, ph;
        QualityMode quality;
        std::int64_t tw, th;
        core::DisplayRect rect;
        CaptureSize expected;
    };
    const Case cases[] = {
        {3024, 1964, QualityMode::lowLatency, 2266, 1488, whole, {1920, 1246}},
        {3024, 1964, QualityMode::balanced, 2266, 1488, whole, {2266, 1472}},
        {3024, 1964, QualityMode::highDetail, 2266, 1488, whole, {2266, 1472}},
        // Portrait crop of 907x1964 turns the box upright.
        {3024, 1964, QualityMode::balanced, 1488, 2266, {0, 0, 0.3, 1}, {906, 1964}},
        // lowLatency limits the short side to 1280 as well.
        {3000, 3000, QualityMode::lowLatency, 2732, 2048, whole, {1280, 1280}},
        // A NaN fraction counts as the whole side, a fraction above 1 as 1.
        {1920, 1080, QualityMode::balanced, 2732, 2048, {0, 0, nan, 1.5}, {1920, 1080}},
        // A vanishing crop is at least 16 pixels.
        {1920, 1080, QualityMode::balanced, 2732, 2048, {0, 0, 0, 0.001}, {16, 16}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Engine::captureOutputSize(c.pw, c.ph, c.quality, c.tw, c.th, c.rect), c.expected)
            << c.pw << "x" << c.ph << " to " << c.tw << "x" << c.th;
    }
}

TEST(CaptureGeometryTest, SourceRectInPoints) {
    struct Case {
        core::DisplayRect rect;
        core::DisplayRect expected;
    };
    const Case cases[] = {
        // The origin is pulled back so that the crop stays inside.
        {{0.9, 0.9, 0.5, 0.5}, {756, 491, 756, 491}},
        {{0, 0, 0.001, 0.001}, {0, 0, 16, 16}},
        {{0.2, 0.1, 1.5, 0.5}, {0, 98.2, 1512, 491}},
        {{-0.5, -1, 0.25, 0.5}, {0, 0, 378, 491}},
        {{0, 0, 1, 1}, {0, 0, 1512, 982}},
    };
    for (const auto& c : cases) {
        const auto r = Engine::sourceRectInPoints(c.rect, 1512, 982);
        EXPECT_DOUBLE_EQ(r.x, c.expected.x);
        EXPECT_DOUBLE_EQ(r.y, c.expected.y);
        EXPECT_DOUBLE_EQ(r.width, c.expected.width);
        EXPECT_DOUBLE_EQ(r.height, c.expected.height);
    }
    // A display smaller than 16 points still yields a 16-point crop.
    EXPECT_EQ(Engine::sourceRectInPoints({0, 0, 0.1, 0.1}, 8, 8),
              (core::DisplayRect{0, 0, 16, 16}));
}

} // namespace
} // namespace slatewick::pipeline
