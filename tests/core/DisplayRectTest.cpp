#include "core/DisplayRect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace slatewick::core {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(DisplayRectTest, UlpIsTheSpacingOfDoublesAtTheValue) {
    EXPECT_EQ(ulp(1.0), std::ldexp(1.0, -52));
    EXPECT_EQ(ulp(1.5), std::ldexp(1.0, -52));
    EXPECT_EQ(ulp(2.0), std::ldexp(1.0, -51));
    EXPECT_EQ(ulp(1e9), std::ldexp(1.0, -23));
    EXPECT_EQ(ulp(1e9), std::nextafter(1e9, inf) - 1e9);
    EXPECT_EQ(ulp(0.0), 0.0);
    EXPECT_EQ(ulp(std::numeric_limits<double>::denorm_min()), 0.0);
    EXPECT_EQ(ulp(inf), 0.0);
    EXPECT_EQ(ulp(nan), 0.0);

    // Across the whole exponent range, both signs, down to spacings that are themselves
    // subnormal: 2^(e-52) for the binary exponent e.
    const double smallest = std::numeric_limits<double>::min();
    for (const double v :
         {smallest, smallest * 1.75, std::ldexp(1.0, -1000), std::ldexp(1.0, -970),
          std::ldexp(1.0, -969), 3e-300, 0.1, 2732.0, 1e300, std::numeric_limits<double>::max()}) {
        int exponent = 0;
        std::frexp(v, &exponent);
        const double expected = std::ldexp(1.0, exponent - 1 - 52);
        EXPECT_EQ(ulp(v), expected) << v;
        EXPECT_EQ(ulp(-v), expected) << v;
    }
    EXPECT_EQ(ulp(smallest), std::numeric_limits<double>::denorm_min());
}

TEST(DisplayRectTest, ValidityNeedsFiniteFieldsAndASizeAboveTheMinimum) {
    struct Case {
        DisplayRect rect;
        bool valid;
    };
    const Case cases[] = {
        {{0, 0, 1e-9, 1}, false},        {{0, 0, 2e-9, 1}, true},     {{0, 0, 1, 1e-9}, false},
        {{0, 0, 1, 2e-9}, true},         {{1e9, 0, 1e-7, 1}, false}, // ulp(1e9) is about 1.19e-7
        {{1e9, 0, 2e-7, 1}, true},       {{-1e9, 0, 1e-7, 1}, false}, {{0, 1e9, 1, 1e-7}, false},
        {{0, 1e9, 1, 2e-7}, true},       {{0, 0, 0, 1}, false},       {{0, 0, -5, 1}, false},
        {{-100, -50, 1920, 1080}, true}, {{nan, 0, 1, 1}, false},     {{0, nan, 1, 1}, false},
        {{0, 0, nan, 1}, false},         {{0, 0, 1, nan}, false},     {{inf, 0, 1, 1}, false},
        {{0, -inf, 1, 1}, false},        {{0, 0, inf, 1}, false},     {{0, 0, 1, inf}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValid(c.rect), c.valid)
            << c.rect.x << ", " << c.rect.y << ", " << c.rect.width << ", " << c.rect.height;
    }
}

TEST(DisplayRectTest, FarEdgesAreOriginPlusSize) {
    const DisplayRect rect{10, -20, 100, 50};
    EXPECT_EQ(rect.maxX(), 110);
    EXPECT_EQ(rect.maxY(), 30);
}

} // namespace
} // namespace slatewick::core
