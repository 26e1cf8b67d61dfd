#include "platform/display/virtual/CvtTimings.hpp"

#include <gtest/gtest.h>

namespace slatewick::platform::display {
namespace {

struct Case {
    std::uint16_t width, height;
    // Mode line of the reduced-blanking timings at 60 Hz: MHz, h display/sync/sync end/total,
    // v display/sync/sync end/total.
    CvtTimings expected;
};

TEST(CvtTimingsTest, ReducedBlankingMatchesTheStandardModeLines) {
    const Case cases[] = {
        // 16:9, vsync 5
        {1920, 1080, {138500000, 1920, 1968, 2000, 2080, 1080, 1083, 1088, 1111}},
        {2560, 1440, {241500000, 2560, 2608, 2640, 2720, 1440, 1443, 1448, 1481}},
        // 16:10, vsync 6
        {1280, 800, {71000000, 1280, 1328, 1360, 1440, 800, 803, 809, 823}},
        // 4:3, vsync 4
        {1024, 768, {56000000, 1024, 1072, 1104, 1184, 768, 771, 775, 790}},
        // no standard aspect (2732/2048 is not 4:3), vsync 10; the odd width is kept as is
        {2732, 2048, {365500000, 2732, 2780, 2812, 2892, 2048, 2051, 2061, 2107}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(cvtReducedBlanking(c.width, c.height, 60.0), c.expected);
    }
}

} // namespace
} // namespace slatewick::platform::display
