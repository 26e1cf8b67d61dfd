#include "core/HoverStabilityFilter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace slatewick::core {
namespace {

constexpr std::uint64_t penUp = 1'000'000'000;
constexpr std::uint64_t ms = 1'000'000;

// Stroke (100, 100) -> (200, 100) -> (300, 100), pen-up at 1 s: 200 points long.
class HoverAfterStroke : public testing::Test {
protected:
    HoverAfterStroke() {
        filter.strokeBegan({100, 100});
        filter.strokeMoved({200, 100});
        filter.strokeEnded({300, 100}, penUp);
    }

    HoverStabilityFilter filter;
};

TEST_F(HoverAfterStroke, StrokeIsRecorded) {
    EXPECT_EQ(filter.strokeOrigin(), (DisplayPoint{100, 100}));
    EXPECT_EQ(filter.lastStrokeEnd(), (DisplayPoint{300, 100}));
    EXPECT_EQ(filter.lastStrokeLength(), 200);
    EXPECT_EQ(filter.lastPenUpTimestampNs(), penUp);
    EXPECT_EQ(filter.lastValidHoverPoint(), (DisplayPoint{300, 100}));
}

TEST_F(HoverAfterStroke, JumpsBackTowardTheOriginAreDroppedInsideTheWindow) {
    struct Case {
        DisplayPoint point;
        std::uint64_t timestamp;
        bool dropped;
    };
    const Case cases[] = {
        {{110, 100}, penUp + 100 * ms, true},      // dEnd 190 > dOrigin 10, 190 > 120
        {{290, 100}, penUp + 100 * ms, false},     // near the end
        {{110, 100}, penUp, true},                 // the window starts at pen-up
        {{110, 100}, penUp + 300 * ms, true},      // and includes its end
        {{110, 100}, penUp + 300 * ms + 1, false}, // 1 ns later it is over
        {{110, 100}, penUp - 1, false},            // earlier than pen-up
        {{200, 300}, penUp + 10 * ms, false},      // equidistant: the test is strict
        {{170, 100}, penUp + 10 * ms, true},       // dEnd 130 > 120
        {{180, 100}, penUp + 10 * ms, false},      // dEnd 120 is not above 120
        {{195, 100}, penUp + 10 * ms, false},      // dEnd 105 > dOrigin 95, but not above 120
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter.isPostStrokeJump(c.point, c.timestamp), c.dropped)
            << c.point.x << ", " << c.point.y << " at " << c.timestamp;
    }
}

TEST_F(HoverAfterStroke, DroppedSamplesLeaveTheLastAcceptedPoint) {
    EXPECT_EQ(filter.filterHover({290, 100}, penUp + 10 * ms), (DisplayPoint{290, 100}));
    EXPECT_EQ(filter.filterHover({110, 100}, penUp + 20 * ms), std::nullopt);
    EXPECT_EQ(filter.lastValidHoverPoint(), (DisplayPoint{290, 100}));
    EXPECT_EQ(filter.lastStrokeEnd(), (DisplayPoint{300, 100}));
    EXPECT_EQ(filter.filterHover({110, 100}, penUp + 301 * ms), (DisplayPoint{110, 100}));
    EXPECT_EQ(filter.lastValidHoverPoint(), (DisplayPoint{110, 100}));
}

TEST_F(HoverAfterStroke, ANewStrokeReplacesTheOldOne) {
    filter.strokeBegan({500, 500});
    EXPECT_EQ(filter.lastStrokeLength(), 0);
    EXPECT_EQ(filter.lastPenUpTimestampNs(), penUp);
    EXPECT_FALSE(filter.isPostStrokeJump({110, 100}, penUp + 10 * ms)) << "no length, no jump";
    filter.strokeEnded({500, 600}, 2 * penUp);
    EXPECT_TRUE(filter.isPostStrokeJump({500, 480}, 2 * penUp + 10 * ms));
    EXPECT_FALSE(filter.isPostStrokeJump({110, 100}, penUp + 10 * ms)) << "before the new pen-up";
}

TEST(HoverStabilityFilterTest, DefaultsAndEmptyState) {
    HoverStabilityFilter filter;
    EXPECT_EQ(filter.staleWindowNs(), 300'000'000u);
    EXPECT_EQ(filter.jumpRatioThreshold(), 0.6);
    EXPECT_EQ(filter.strokeOrigin(), std::nullopt);
    EXPECT_EQ(filter.lastPenUpTimestampNs(), std::nullopt);
    EXPECT_EQ(filter.lastStrokeLength(), 0);
    EXPECT_EQ(filter.filterHover({5, 6}, 10), (DisplayPoint{5, 6}));
    EXPECT_EQ(filter.lastValidHoverPoint(), (DisplayPoint{5, 6}));
}

TEST(HoverStabilityFilterTest, TapsAndStrokesThatReturnHome) {
    HoverStabilityFilter tap;
    tap.strokeBegan({50, 50});
    tap.strokeEnded({50, 50}, penUp);
    EXPECT_FALSE(tap.isPostStrokeJump({500, 500}, penUp + ms));

    // Length is the straight distance to the last point: a loop back home is short, so a
    // small jump already counts.
    HoverStabilityFilter loop;
    loop.strokeBegan({0, 0});
    loop.strokeMoved({400, 0});
    loop.strokeEnded({10, 0}, penUp);
    EXPECT_EQ(loop.lastStrokeLength(), 10);
    EXPECT_TRUE(loop.isPostStrokeJump({-7, 0}, penUp + ms));
}

TEST(HoverStabilityFilterTest, ParametersAreHonoured) {
    HoverStabilityFilter filter(50 * ms, 0.9);
    filter.strokeBegan({0, 0});
    filter.strokeEnded({100, 0}, penUp);
    EXPECT_FALSE(filter.isPostStrokeJump({20, 0}, penUp + ms)) << "80 is not above 90";
    EXPECT_TRUE(filter.isPostStrokeJump({5, 0}, penUp + ms));
    EXPECT_FALSE(filter.isPostStrokeJump({5, 0}, penUp + 51 * ms));
}

} // namespace
} // namespace slatewick::core
