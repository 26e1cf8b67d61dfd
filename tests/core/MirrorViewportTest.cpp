#include "core/MirrorViewport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>

namespace slatewick::core {

void PrintTo(const DisplayRect& r, std::ostream* out) {
    *out << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

namespace {

namespace MV = MirrorViewport;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

testing::AssertionResult near(const DisplayRect& actual, const DisplayRect& expected,
                              double tolerance = 1e-7) {
    const bool close = std::fabs(actual.x - expected.x) <= tolerance &&
                       std::fabs(actual.y - expected.y) <= tolerance &&
                       std::fabs(actual.width - expected.width) <= tolerance &&
                       std::fabs(actual.height - expected.height) <= tolerance;
    if (close) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure()
           << testing::PrintToString(actual) << " is not near " << testing::PrintToString(expected);
}

TEST(MirrorViewportTest, Constants) {
    EXPECT_EQ(MV::fullViewport, (DisplayRect{0, 0, 1, 1}));
    EXPECT_EQ(MV::defaultMinimumSize, 0.25);
}

TEST(MirrorViewportTest, AspectFitCropsTheSourceToTheTargetShape) {
    struct Case {
        std::int64_t sw, sh, tw, th;
        DisplayRect expected;
    };
    const Case cases[] = {
        // A wide display on a less wide iPad loses its sides.
        {1920, 1080, 2266, 1488, {0.0716986, 0, 0.8566028, 1}},
        {1920, 1080, 1488, 2266, {0.3153133, 0, 0.3693733, 1}},
        // A tall display on a wide iPad loses its top and bottom.
        {1080, 1920, 2266, 1488, {0, 0.3153133, 1, 0.3693733}},
        {1920, 1080, 3840, 2160, {0, 0, 1, 1}},
        {0, 1080, 2266, 1488, {0, 0, 1, 1}},
        {1920, -1, 2266, 1488, {0, 0, 1, 1}},
        {1920, 1080, 0, 1488, {0, 0, 1, 1}},
        {1920, 1080, 2266, -1488, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(near(MV::aspectFitViewport(c.sw, c.sh, c.tw, c.th), c.expected))
            << c.sw << "x" << c.sh << " on " << c.tw << "x" << c.th;
    }
    EXPECT_EQ(MV::aspectFitViewport(1920, 1080, 3840, 2160), MV::fullViewport);
}

TEST(MirrorViewportTest, ClampKeepsEachAxisInsideTheUnitSquare) {
    struct Case {
        DisplayRect rect;
        double minimum;
        DisplayRect expected;
    };
    const Case cases[] = {
        {{0.9, 0.9, 0.5, 0.5}, 0.25, {0.5, 0.5, 0.5, 0.5}},
        {{0, 0, 0.1, 0.1}, nan, {0, 0, 0.25, 0.25}},
        {{0, 0, 0.1, 0.1}, inf, {0, 0, 0.25, 0.25}},
        {{0.2, 0.3, 0, 0}, -1, {0.2, 0.3, 1e-9, 1e-9}},
        {{0.2, 0.3, 0.5, 0.5}, 5, {0, 0, 1, 1}},
        {{0.1, 0.1, 0.1, 0.8}, 0.25, {0.1, 0.1, 0.25, 0.8}},
        {{nan, 0.5, nan, 0.3}, 0.25, {0, 0.5, 1, 0.3}},
        {{inf, -inf, inf, -inf}, 0.25, {0, 0, 1, 1}},
        {{-0.5, 2, 3, 0.4}, 0.25, {0, 0.6, 1, 0.4}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(near(MV::clampedViewport(c.rect, c.minimum), c.expected));
    }
    EXPECT_TRUE(near(MV::clampedViewport({0, 0, 0.1, 0.1}), {0, 0, 0.25, 0.25}));
}

TEST(MirrorViewportTest, RequestKeepsTheBaseShapeAndTakesPositionAndZoom) {
    const DisplayRect base{0.0716986, 0, 0.8566028, 1};
    struct Case {
        DisplayRect requested;
        DisplayRect base;
        DisplayRect expected;
    };
    const Case cases[] = {
        {{0.1, 0.2, 0.1, 0.05}, base, {0.1, 0.2, 0.2141507, 0.25}}, // s 0.25: zoom 4
        {{0.5, 0.5, 0.5, 0.3}, MV::fullViewport, {0.5, 0.5, 0.5, 0.5}},
        {{0.9, 0.9, 0.3, 0.5}, MV::fullViewport, {0.5, 0.5, 0.5, 0.5}},
        {{0.3, 0, 2, 2}, base, {0.1433972, 0, 0.8566028, 1}},
        {{nan, 0, 0.5, 0.5}, base, base},
        {{0, 0, 0, 0.5}, base, base},
        {{0.1, 0.1, 0.5, 0.5}, {0, 0, inf, 1}, {0, 0, inf, 1}},
    };
    for (const auto& c : cases) {
        const DisplayRect result = MV::requestedViewport(c.requested, c.base);
        if (std::isinf(c.expected.width)) {
            EXPECT_TRUE(std::isinf(result.width)) << "an invalid base comes back unchanged";
        } else {
            EXPECT_TRUE(near(result, c.expected));
        }
    }
}

TEST(MirrorViewportTest, ZoomKeepsTheAnchorAndTheAspectWithinLimits) {
    struct Case {
        DisplayRect rect;
        double zoom, anchorX, anchorY, minimum;
        DisplayRect expected;
    };
    const DisplayRect full = MV::fullViewport;
    const DisplayRect half{0.25, 0.25, 0.5, 0.5};
    const Case cases[] = {
        {full, 2, 0.5, 0.5, 0.25, {0.25, 0.25, 0.5, 0.5}},
        {full, 10, 0.5, 0.5, 0.25, {0.375, 0.375, 0.25, 0.25}},
        {full, 4, 0.5, 0.5, 0.25, {0.375, 0.375, 0.25, 0.25}},
        {half, 4, 0.5, 0.5, 0.05, {0.4375, 0.4375, 0.125, 0.125}},
        {half, 100, 0.5, 0.5, 0.01, {0.4375, 0.4375, 0.125, 0.125}},             // zoom capped at 4
        {{0.45, 0.45, 0.1, 0.1}, 4, 0.5, 0.5, 0.01, {0.475, 0.475, 0.05, 0.05}}, // side >= 0.05
        {half, 0.5, 0.5, 0.5, 0.25, full},
        {half, 0.01, 0.5, 0.5, 0.25, full},
        {full, 2, 0, 0, 0.25, {0, 0, 0.5, 0.5}},
        {full, 2, 1, 1, 0.25, {0.5, 0.5, 0.5, 0.5}},
        {full, 2, -3, 7, 0.25, {0, 0.5, 0.5, 0.5}},
        {{0.2, 0.2, 0.5, 0.5}, nan, nan, inf, 0.25, {0.2, 0.2, 0.5, 0.5}},
        {{0, 0, 0.5, 0.25}, 2, 0.5, 0.5, 0.25, {0.125, 0.0625, 0.25, 0.125}},
        {full, 8, 0.5, 0.5, nan, {0.375, 0.375, 0.25, 0.25}},
        {{0, 0, nan, 1}, 2, 0.5, 0.5, 0.25, full},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(
            near(MV::zoomedViewport(c.rect, c.zoom, c.anchorX, c.anchorY, c.minimum), c.expected))
            << "zoom " << c.zoom << " anchor " << c.anchorX << ", " << c.anchorY;
    }
    EXPECT_TRUE(near(MV::zoomedViewport(full, 10, 0.5, 0.5), {0.375, 0.375, 0.25, 0.25}));
}

TEST(MirrorViewportTest, PanMovesByFractionsOfTheViewport) {
    struct Case {
        DisplayRect rect;
        double dx, dy;
        DisplayRect expected;
    };
    const DisplayRect half{0.25, 0.25, 0.5, 0.5};
    const Case cases[] = {
        {half, 0.2, -0.2, {0.15, 0.35, 0.5, 0.5}},
        {half, 10, -10, {0, 0.5, 0.5, 0.5}},
        {half, nan, inf, half},
        {{0, 0, 0, 1}, 0.1, 0.1, MV::fullViewport},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(near(MV::pannedViewport(c.rect, c.dx, c.dy), c.expected));
    }
}

TEST(MirrorViewportTest, ZoomFactorLiesBetweenOneAndFour) {
    struct Case {
        DisplayRect rect;
        double expected;
    };
    const Case cases[] = {
        {{0, 0, 0.5, 0.25}, 2},    {{0, 0, 0.1, 0.1}, 4},    {{0, 0, 2, 2}, 1},
        {{0, 0, 1, 1}, 1},         {{0, 0, 0.8, 0.4}, 1.25}, {{0, 0, nan, 0.5}, 1},
        {{0, 0, 1e-10, 1e-10}, 1},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(MV::zoomFactor(c.rect), c.expected);
    }
}

} // namespace
} // namespace slatewick::core
