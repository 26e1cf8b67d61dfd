#include "pipeline/VirtualDisplayController.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace slatewick::pipeline {
namespace {

using Size = std::pair<std::int64_t, std::int64_t>;

struct Case {
    Size request;
    std::vector<Size> hiDPI; // scales 1, 0.875, 0.75, 1.125
    Size native;
};

TEST(VirtualDisplayModeTest, ModesAroundTheRequestedSize) {
    const Case cases[] = {
        {{2732, 2048}, {{1366, 1024}, {1194, 896}, {1024, 768}, {1536, 1152}}, {2732, 2048}},
        {{1640, 2360}, {{820, 1180}, {718, 1032}, {614, 884}, {922, 1328}}, {1640, 2360}},
        {{800, 600}, {{500, 360}, {438, 314}, {374, 270}, {562, 404}}, {1000, 720}},
        {{1001, 721}, {{500, 360}, {438, 314}, {374, 270}, {562, 404}}, {1000, 720}},
        {{600, 800}, {{360, 500}, {314, 438}, {270, 374}, {404, 562}}, {720, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.request.first) + "x" + std::to_string(c.request.second));
        std::vector<VirtualDisplayMode> expected;
        for (const auto& [w, h] : c.hiDPI) {
            expected.push_back({w, h, 60.0, true});
        }
        expected.push_back({c.native.first, c.native.second, 60.0, false});
        EXPECT_EQ(makeModeList(c.request.first, c.request.second, 60.0), expected);
    }
}

} // namespace
} // namespace slatewick::pipeline
