// The compositor's display configuration as our monitor list: sizes in the layout's own
// coordinates, turned monitors, and scales that would make a monitor empty or endless.

#include "platform/gnome/DisplayConfigState.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace slatewick::platform::gnome {
namespace {

DisplayConfigState oneMonitor(double scale, std::uint32_t transform, bool logicalLayout) {
    DisplayConfigState state;
    state.logicalLayout = logicalLayout;
    state.monitors.push_back({"HDMI-1", "GSM", "LG", "123", "m", 1920, 1080});
    state.logicalMonitors.push_back({100, 0, scale, transform, true, {"HDMI-1"}});
    return state;
}

TEST(MutterMonitorListTest, SizesFollowTheLayoutTurnAndOnlyASensibleScale) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double scale;
        std::uint32_t transform;
        bool logicalLayout;
        double width, height, shownScale;
    };
    const Case cases[] = {
        {2.0, 0, true, 960, 540, 2.0},
        {2.0, 0, false, 1920, 1080, 2.0}, // physical layout: sizes are pixels
        {1.0, 1, true, 1080, 1920, 1.0},  // a quarter turn swaps the sides
        {1.5, 3, true, 720, 1280, 1.5},
        // Nonsense from the compositor counts as unscaled, never as an endless monitor.
        {0.0, 0, true, 1920, 1080, 1.0},
        {2e-317, 0, true, 1920, 1080, 1.0},
        {std::nan(""), 0, true, 1920, 1080, 1.0},
        {inf, 0, true, 1920, 1080, 1.0},
        {1e9, 0, true, 1920, 1080, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        const auto state = oneMonitor(c.scale, c.transform, c.logicalLayout);
        const auto list = describeMonitors(state);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].x, 100);
        EXPECT_EQ(list[0].width, c.width);
        EXPECT_EQ(list[0].height, c.height);
        EXPECT_EQ(list[0].scaleFactor, c.shownScale);
        EXPECT_TRUE(list[0].isMain);
        const auto bounds = desktopBounds(state);
        EXPECT_EQ(bounds.width, 100 + static_cast<std::int64_t>(c.width));
    }
}

TEST(MutterMonitorListTest, APanelKeepsItsUUIDOnAnotherConnectorAndANamelessOneGoesByConnector) {
    auto state = oneMonitor(1, 0, true);
    const auto first = describeMonitors(state).at(0);
    state.monitors[0].connector = "DP-2";
    state.logicalMonitors[0].connectors = {"DP-2"};
    const auto moved = describeMonitors(state).at(0);
    EXPECT_EQ(first.uuid, moved.uuid);
    EXPECT_NE(first.id, moved.id);

    state.monitors[0].vendor = state.monitors[0].product = state.monitors[0].serial = "";
    const auto nameless = describeMonitors(state).at(0);
    state.monitors[0].connector = "DP-3";
    state.logicalMonitors[0].connectors = {"DP-3"};
    EXPECT_NE(describeMonitors(state).at(0).uuid, nameless.uuid);

    // A logical monitor naming no monitor the list has, or one without a mode, is left out.
    state.logicalMonitors[0].connectors = {"GONE-1"};
    EXPECT_TRUE(describeMonitors(state).empty());
}

} // namespace
} // namespace slatewick::platform::gnome
