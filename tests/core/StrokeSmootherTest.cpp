#include "core/StrokeSmoother.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace slatewick::core {
namespace {

constexpr std::uint64_t second = 1'000'000'000;

struct Sample {
    DisplayPoint point;
    std::uint64_t timestamp;
    DisplayPoint expected;
};

void expectRun(double strength, const std::vector<Sample>& samples) {
    StrokeSmoother smoother(strength);
    for (const auto& s : samples) {
        const DisplayPoint out = smoother.smooth(s.point, s.timestamp);
        EXPECT_NEAR(out.x, s.expected.x, 1e-9) << "strength " << strength << " t " << s.timestamp;
        EXPECT_NEAR(out.y, s.expected.y, 1e-9) << "strength " << strength << " t " << s.timestamp;
    }
}

TEST(StrokeSmootherTest, SlowStrokesAreSteadiedAndFastOnesFollowThePen) {
    // Slow: 10 points in 10 ms, alpha 0.12 + boost 0.125.
    expectRun(1, {{{10, 10}, 1 * second, {10, 10}},
                  {{20, 10}, 1 * second + 10'000'000, {12.45, 10}},
                  {{20, 10}, 1 * second + 20'000'000, {13.356, 10}}});
    // Fast: 100 points in 8 ms, the boost is capped at 0.5.
    expectRun(1, {{{0, 0}, 1 * second, {0, 0}}, {{100, 0}, 1 * second + 8'000'000, {62, 0}}});
    // A pause of a second counts as 0.1 s.
    expectRun(1, {{{0, 0}, 1 * second, {0, 0}}, {{1, 0}, 2 * second, {0.12125, 0}}});
}

TEST(StrokeSmootherTest, MissingOrBackwardTimeUsesA120HzFrame) {
    expectRun(0.5, {{{0, 0}, 0, {0, 0}}, {{10, 0}, 0, {7.85, 0}}, {{20, 0}, 5, {17.38775, 0}}});
    // Time running backward also gives 1/120 s.
    expectRun(0.5, {{{0, 0}, 2 * second, {0, 0}}, {{10, 0}, second, {7.85, 0}}});
    // A tiny step counts as 0.1 ms, so any movement at all boosts alpha to its cap.
    expectRun(1, {{{0, 0}, second, {0, 0}}, {{1, 0}, second + 1, {0.62, 0}}});
}

TEST(StrokeSmootherTest, WeakStrengthPassesEverySampleThrough) {
    for (double strength : {0.0, 0.00005, 1e-4, -3.0}) {
        StrokeSmoother smoother(strength);
        EXPECT_EQ(smoother.smooth({1, 2}, second), (DisplayPoint{1, 2}));
        EXPECT_EQ(smoother.smooth({50, -7}, second + 1000), (DisplayPoint{50, -7}));
        EXPECT_EQ(smoother.lastTimestampNs(), second + 1000);
    }
}

TEST(StrokeSmootherTest, StrengthIsClampedOnEveryWrite) {
    struct Case {
        double given;
        double stored;
    };
    const Case cases[] = {{7, 1},
                          {1, 1},
                          {0.5, 0.5},
                          {-0.1, 0},
                          {std::numeric_limits<double>::quiet_NaN(), 0},
                          {std::numeric_limits<double>::infinity(), 0},
                          {-std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(StrokeSmoother(c.given).strength(), c.stored) << c.given;
        StrokeSmoother smoother(0.3);
        smoother.setStrength(c.given);
        EXPECT_EQ(smoother.strength(), c.stored) << c.given;
    }
}

TEST(StrokeSmootherTest, ResetStartsAFreshStrokeAndKeepsTheStrength) {
    StrokeSmoother smoother(0.8);
    smoother.smooth({0, 0}, second);
    smoother.smooth({10, 10}, second + 4'000'000);
    smoother.reset();
    EXPECT_EQ(smoother.lastFiltered(), std::nullopt);
    EXPECT_EQ(smoother.lastRaw(), std::nullopt);
    EXPECT_EQ(smoother.lastTimestampNs(), 0u);
    EXPECT_EQ(smoother.strength(), 0.8);
    EXPECT_EQ(smoother.smooth({500, 500}, second + 8'000'000), (DisplayPoint{500, 500}));
    EXPECT_EQ(smoother.lastRaw(), (DisplayPoint{500, 500}));
}

} // namespace
} // namespace slatewick::core
