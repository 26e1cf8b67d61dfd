#include "core/DisplayCoordinateMapper.hpp"
#include "core/CoordinateMappingError.hpp"
#include "support/AllocationCounter.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>

namespace slatewick::core {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

StableDisplayDescriptor display(DisplayRect bounds) {
    return {"5C1C2E90-0D0A-4C2B-9E4F-1A2B3C4D5E6F", bounds, 2};
}

std::optional<CoordinateMappingError::Code> constructionError(DisplayRect bounds,
                                                              DisplayRect viewport) {
    try {
        DisplayCoordinateMapper mapper(display(bounds), viewport);
        return std::nullopt;
    } catch (const CoordinateMappingError& error) {
        return error.code();
    }
}

TEST(DisplayCoordinateMapperTest, ConstructorChecksBoundsFirstThenTheViewport) {
    using Code = CoordinateMappingError::Code;
    const DisplayRect screen{0, 0, 1920, 1080};
    struct Case {
        DisplayRect bounds;
        DisplayRect viewport;
        std::optional<Code> error;
    };
    const Case cases[] = {
        {screen, {0, 0, 1, 1}, std::nullopt},
        {screen, {0, 0, 1.0000005, 1}, std::nullopt},
        {screen, {0, 0, 1, 1.0000005}, std::nullopt},
        {screen, {0.5, 0.5, 0.5000009, 0.5000009}, std::nullopt},
        {screen, {0, 0, 1.00001, 1}, Code::invalidViewportRect},
        {screen, {0, 0, 1, 1.00001}, Code::invalidViewportRect},
        {screen, {-0.001, 0, 0.5, 0.5}, Code::invalidViewportRect},
        {screen, {0, -0.001, 0.5, 0.5}, Code::invalidViewportRect},
        {screen, {0, 0, 0, 1}, Code::invalidViewportRect},
        {screen, {nan, 0, 1, 1}, Code::invalidViewportRect},
        {{0, 0, 0, 1080}, {0, 0, 1, 1}, Code::invalidDisplayBounds},
        {{0, 0, 0, 1080}, {0, 0, 5, 5}, Code::invalidDisplayBounds},
        {{0, 0, 1920, inf}, {0, 0, 1, 1}, Code::invalidDisplayBounds},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(constructionError(c.bounds, c.viewport), c.error)
            << c.viewport.x << ", " << c.viewport.y << ", " << c.viewport.width << ", "
            << c.viewport.height;
    }
}

TEST(DisplayCoordinateMapperTest, KeepsItsInputsUnchanged) {
    const DisplayRect viewport{0, 0, 1.0000005, 1};
    const std::string longest(DisplayCoordinateMapper::inlineIdentifierCapacity, 'L');
    for (const std::string& uuid :
         {std::string(), std::string("5C1C2E90-0D0A-4C2B-9E4F-1A2B3C4D5E6F"), longest,
          longest + "+", std::string(300, 'x')}) {
        const StableDisplayDescriptor descriptor{uuid, {-1920, 0, 1920, 1080}, 2};
        const DisplayCoordinateMapper mapper(descriptor, viewport);
        const DisplayCoordinateMapper copy = mapper;
        EXPECT_EQ(mapper.display(), descriptor) << uuid.size();
        EXPECT_EQ(copy.displayUUID(), uuid);
        EXPECT_EQ(copy.normalizedViewport(), viewport);
    }
}

// The coordinator builds a mapper for every pen sample, so that must not touch the heap.
TEST(DisplayCoordinateMapperTest, BuildingAndMappingDoNotAllocate) {
    const StableDisplayDescriptor descriptor = display({0, 0, 2732, 2048});
    double sum = 0;
    const std::size_t before = testsupport::allocationCount();
    for (int sample = 0; sample < 100; ++sample) {
        const DisplayCoordinateMapper mapper(descriptor, {0.25, 0.25, 0.5, 0.5});
        const DisplayCoordinateMapper copy = mapper;
        sum += copy.mapToDisplay(sample / 100.0, 0.5).x;
    }
    EXPECT_EQ(testsupport::allocationCount() - before, 0u);
    EXPECT_GT(sum, 0);
}

struct MappingCase {
    DisplayRect bounds;
    DisplayRect viewport;
    double nx;
    double ny;
    DisplayPoint expected;
};

TEST(DisplayCoordinateMapperTest, MapsCornersCentreAndBadInputIntoTheDisplay) {
    const DisplayRect screen{0, 0, 1920, 1080};
    const DisplayRect full{0, 0, 1, 1};
    const DisplayRect quarter{0.25, 0.25, 0.5, 0.5};
    // A secondary display left of and above the main one, as in extend mode.
    const DisplayRect side{-2732, -200, 1366, 1024};
    const MappingCase cases[] = {
        {screen, full, 0, 0, {0, 0}},
        {screen, full, 0.5, 0.5, {960, 540}},
        {screen, full, 1, 1, {1919, 1079}},
        {screen, full, 2, 2, {1919, 1079}},
        {screen, full, -1, -0.5, {0, 0}},
        {screen, full, inf, nan, {0, 0}},
        {screen, full, -inf, 1, {0, 1079}},
        {screen, quarter, 0, 0, {480, 270}},
        {screen, quarter, 0.5, 0.5, {960, 540}},
        {screen, quarter, 1, 1, {1440, 810}},
        {screen, quarter, inf, nan, {480, 270}},
        {side, full, 0, 0, {-2732, -200}},
        {side, full, 0.5, 0.5, {-2049, 312}},
        {side, full, 1, 1, {-1367, 823}},
        {side, quarter, 0, 1, {-2390.5, 568}},
        {{10, 20, 1, 0.5}, full, 1, 1, {10, 20}},
        {{10, 20, 0.75, 300}, full, 0.9, 0.5, {10, 170}},
    };
    for (const auto& c : cases) {
        const DisplayCoordinateMapper mapper(display(c.bounds), c.viewport);
        EXPECT_EQ(mapper.mapToDisplay(c.nx, c.ny), c.expected)
            << "bounds x " << c.bounds.x << " viewport x " << c.viewport.x << " at " << c.nx << ", "
            << c.ny;
    }
}

// Whatever arrives from the iPad, the mapped point lies on the display.
TEST(DisplayCoordinateMapperTest, MappedPointsAlwaysLandInsideTheDisplay) {
    std::mt19937_64 random(20261231);
    std::uniform_real_distribution<double> origin(-5000, 5000);
    std::uniform_real_distribution<double> size(0.01, 8000);
    std::uniform_real_distribution<double> fraction(0, 1);
    std::uniform_real_distribution<double> wide(-3, 3);
    const double extremes[] = {nan, inf, -inf, 0, 1, -0.0, 1.0000001, 1e308, -1e308};
    for (int round = 0; round < 2000; ++round) {
        const DisplayRect bounds{origin(random), origin(random), size(random), size(random)};
        const double vx = fraction(random) * 0.9;
        const double vy = fraction(random) * 0.9;
        const DisplayRect viewport{vx, vy, 0.01 + fraction(random) * (1.000001 - vx - 0.01),
                                   0.01 + fraction(random) * (1.000001 - vy - 0.01)};
        const DisplayCoordinateMapper mapper(display(bounds), viewport);
        const double upperX = bounds.width > 1 ? bounds.x + bounds.width - 1 : bounds.x;
        const double upperY = bounds.height > 1 ? bounds.y + bounds.height - 1 : bounds.y;
        for (int sample = 0; sample < 20; ++sample) {
            const double nx = sample < 9 ? extremes[sample] : wide(random);
            const double ny = sample < 9 ? extremes[8 - sample] : wide(random);
            const DisplayPoint p = mapper.mapToDisplay(nx, ny);
            ASSERT_GE(p.x, bounds.x) << round << " " << nx;
            ASSERT_LE(p.x, upperX) << round << " " << nx;
            ASSERT_GE(p.y, bounds.y) << round << " " << ny;
            ASSERT_LE(p.y, upperY) << round << " " << ny;
        }
    }
}

} // namespace
} // namespace slatewick::core
