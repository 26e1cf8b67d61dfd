#include "core/PressureCurve.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <random>
#include <vector>

namespace slatewick::core {

void PrintTo(const PressureControlPoint& p, std::ostream* out) {
    *out << "(" << p.x() << ", " << p.y() << ")";
}

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

using Points = std::vector<PressureControlPoint>;

void expectTangents(const PressureCurve& curve, const std::vector<double>& expected) {
    ASSERT_EQ(curve.tangents().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(curve.tangents()[i], expected[i], 1e-7) << "tangent " << i;
    }
}

TEST(PressureCurveTest, ControlPointsClampToTheUnitSquare) {
    EXPECT_EQ(PressureControlPoint(0.3, 0.7).x(), 0.3);
    EXPECT_EQ(PressureControlPoint(0.3, 0.7).y(), 0.7);
    EXPECT_EQ(PressureControlPoint(-0.5, 1.5), PressureControlPoint(0, 1));
    EXPECT_EQ(PressureControlPoint(inf, -inf), PressureControlPoint(1, 0));
    EXPECT_EQ(PressureControlPoint(nan, nan), PressureControlPoint(0, 0));
    EXPECT_EQ(PressureControlPoint(-0.0, 1).x(), 0);
}

TEST(PressureCurveTest, PresetRawValuesMatchExactly) {
    const PressureCurvePreset all[] = {PressureCurvePreset::linear, PressureCurvePreset::light,
                                       PressureCurvePreset::standard, PressureCurvePreset::firm,
                                       PressureCurvePreset::custom};
    const char* raw[] = {"linear", "light", "standard", "firm", "custom"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rawValue(all[i]), raw[i]);
        EXPECT_EQ(pressureCurvePresetFromRawValue(raw[i]), all[i]);
    }
    for (const char* bad : {"Linear", "FIRM", "", "standard ", "soft"}) {
        EXPECT_EQ(pressureCurvePresetFromRawValue(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(presetControlPoints(PressureCurvePreset::custom),
              presetControlPoints(PressureCurvePreset::standard));
    EXPECT_EQ(presetControlPoints(PressureCurvePreset::firm),
              (Points{{0, 0}, {0.4, 0.18}, {0.75, 0.55}, {1, 1}}));
}

TEST(PressureCurveTest, PresetsEvaluateAsTheirWorkedValues) {
    struct Case {
        PressureCurvePreset preset;
        double pressure;
        double expected;
    };
    const Case cases[] = {
        {PressureCurvePreset::linear, 0.1, 0.1},
        {PressureCurvePreset::linear, 0.5, 0.5},
        {PressureCurvePreset::standard, 0.1, 0.121905},
        {PressureCurvePreset::standard, 0.5, 0.574461},
        {PressureCurvePreset::standard, 0.9, 0.922332},
        {PressureCurvePreset::custom, 0.5, 0.574461},
        {PressureCurvePreset::light, 0.1, 0.188914},
        {PressureCurvePreset::light, 0.5, 0.737354},
        {PressureCurvePreset::firm, 0.1, 0.039308},
        {PressureCurvePreset::firm, 0.5, 0.262646},
        {PressureCurvePreset::firm, 0.75, 0.55},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(PressureCurve(c.preset).evaluate(c.pressure), c.expected, 5e-7)
            << rawValue(c.preset) << " at " << c.pressure;
    }
    EXPECT_EQ(PressureCurve(PressureCurvePreset::linear).evaluate(0.5), 0.5);
    EXPECT_EQ(PressureCurve(PressureCurvePreset::firm).evaluate(0.75), 0.55);
}

TEST(PressureCurveTest, EveryPresetMapsTheEndsAndBadInputToTheEnds) {
    for (auto preset :
         {PressureCurvePreset::linear, PressureCurvePreset::light, PressureCurvePreset::standard,
          PressureCurvePreset::firm, PressureCurvePreset::custom}) {
        const PressureCurve curve(preset);
        for (double low : {0.0, -0.0, -1.0, nan, inf, -inf}) {
            EXPECT_EQ(curve.evaluate(low), 0) << rawValue(preset) << " at " << low;
        }
        for (double high : {1.0, 2.0, 1e300}) {
            EXPECT_EQ(curve.evaluate(high), 1) << rawValue(preset) << " at " << high;
        }
    }
}

TEST(PressureCurveTest, PresetTangents) {
    expectTangents(PressureCurve(PressureCurvePreset::linear), {1, 1, 1, 1});
    expectTangents(PressureCurve(PressureCurvePreset::standard), {1.2, 1.1142857, 0.9142857, 0.8});
}

TEST(PressureCurveTest, CustomPointsAreSortedClosedAndMadeMonotone) {
    struct Case {
        const char* name;
        Points given;
        Points points;
        std::vector<double> tangents;
    };
    const Case cases[] = {
        {"empty", {}, {{0, 0}, {1, 1}}, {1, 1}},
        {"single", {{0.5, 0.7}}, {{0, 0}, {0.5, 0.7}, {1, 1}}, {1.4, 1.0, 0.6}},
        {"dip",
         {{0.2, 0.5}, {0.6, 0.3}},
         {{0, 0}, {0.2, 0.5}, {0.6, 0.5}, {1, 1}},
         {2.5, 0, 0, 1.25}},
        {"unsorted",
         {{0.65, 0.72}, {1, 1}, {0.3, 0.36}, {0, 0}},
         {{0, 0}, {0.3, 0.36}, {0.65, 0.72}, {1, 1}},
         {1.2, 1.1142857, 0.9142857, 0.8}},
        {"same x",
         {{0.5, 0.2}, {0.5, 0.8}},
         {{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}},
         {0.4, 0, 0, 0.4}},
        // A stable sort keeps the given order of equal x; the later lower y is raised.
        {"same x reversed",
         {{0.5, 0.8}, {0.5, 0.2}},
         {{0, 0}, {0.5, 0.8}, {0.5, 0.8}, {1, 1}},
         {1.6, 0, 0, 0.4}},
        {"duplicates",
         {{0.5, 0.5}, {0.5, 0.5}},
         {{0, 0}, {0.5, 0.5}, {0.5, 0.5}, {1, 1}},
         {1, 0, 0, 1}},
        {"out of range", {{-3, -1}, {7, 9}}, {{0, 0}, {1, 1}}, {1, 1}},
        {"ends given high", {{0, 0.4}, {1, 0.2}}, {{0, 0.4}, {1, 0.4}}, {0, 0}},
        // A steep first segment: the circle limit caps the tangents of the next one.
        {"steep", {{0.1, 0.9}}, {{0, 0}, {0.1, 0.9}, {1, 1}}, {9, 0.3332342, 0.0081277}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PressureCurve curve(c.given);
        EXPECT_EQ(curve.controlPoints(), c.points);
        expectTangents(curve, c.tangents);
    }
}

TEST(PressureCurveTest, CustomCurvesEvaluateSegmentBySegment) {
    struct Case {
        Points given;
        double pressure;
        double expected;
    };
    const Case cases[] = {
        {{}, 0.3, 0.3},
        {{{0.5, 0.7}}, 0.25, 0.375},
        {{{0.2, 0.5}, {0.6, 0.3}}, 0.3, 0.5},
        {{{0.2, 0.5}, {0.6, 0.3}}, 0.55, 0.5},
        {{{0.5, 0.2}, {0.5, 0.8}}, 0.5, 0.2},
        {{{0.5, 0.2}, {0.5, 0.8}}, 0.49, 0.1998416},
        {{{0.5, 0.2}, {0.5, 0.8}}, 0.50001, 0.8000000001599984},
        {{{0, 0.4}, {1, 0.2}}, 0.5, 0.4},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(PressureCurve(c.given).evaluate(c.pressure), c.expected, 1e-9)
            << "at " << c.pressure;
    }
    EXPECT_GT(PressureCurve(Points{{0.5, 0.2}, {0.5, 0.8}}).evaluate(0.50001), 0.8);
}

// More pressure never gives less output, and the output stays a pressure, for any points.
TEST(PressureCurveTest, RandomCurvesAreMonotoneAndStayInTheUnitInterval) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> coordinate(-0.2, 1.2);
    std::uniform_int_distribution<int> count(0, 7);
    for (int round = 0; round < 500; ++round) {
        Points points;
        for (int i = count(random); i > 0; --i) {
            points.emplace_back(coordinate(random), coordinate(random));
        }
        const PressureCurve curve(points);
        double previous = 0;
        for (int step = -10; step <= 1010; ++step) {
            const double value = curve.evaluate(step / 1000.0);
            ASSERT_GE(value, 0);
            ASSERT_LE(value, 1);
            ASSERT_GE(value, previous) << "round " << round << " at " << step / 1000.0;
            previous = value;
        }
    }
}

TEST(PressureCurveTest, TangentsOfTinyLists) {
    EXPECT_TRUE(PressureCurve::monotoneTangents({}).empty());
    const Points one{{0.5, 0.5}};
    EXPECT_EQ(PressureCurve::monotoneTangents(one), std::vector<double>{0});
}

TEST(PressureCurveTest, CurvesCompareByPoints) {
    EXPECT_EQ(PressureCurve(PressureCurvePreset::custom),
              PressureCurve(PressureCurvePreset::standard));
    EXPECT_NE(PressureCurve(PressureCurvePreset::light), PressureCurve(PressureCurvePreset::firm));
    EXPECT_EQ(PressureCurve(Points{}), PressureCurve(Points{{0, 0}, {1, 1}}));
}

} // namespace
} // namespace slatewick::core
