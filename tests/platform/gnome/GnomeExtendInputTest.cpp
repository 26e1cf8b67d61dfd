// The host extends the compositor's desktop onto the simulated iPad with a virtual monitor,
// through the coordinator over the real platform dependencies: the iPad receives the monitor's
// pixels whole, and a client fullscreen on it receives the iPad's taps at the pixels they aim
// at, in its own coordinates.

#include "session/DesktopSessionRig.hpp"
#include "session/IPadTaps.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;

TEST(GnomeExtendInputTest, CornersAndCentreOfTheIPadLandOnTheirPixels) {
    testing::DesktopSessionRig::Options options;
    options.desktop = testing::Desktop::compositor;
    options.ipad = {2732, 2048};
    options.decodeVideo = true;
    options.strokeSmoothing = 0;
    testing::DesktopSessionRig host(options);
    ASSERT_TRUE(host.startStreaming());
    const auto ready = host.readyExtendedDisplay(2732);
    ASSERT_TRUE(ready.has_value());
    const auto extended = *ready;
    // The compositor puts a new monitor at scale 1 and the host keeps it there.
    const int width = 2732;
    const int height = 2048;
    EXPECT_EQ(extended.scaleFactor, 1);
    EXPECT_EQ(extended.pixelHeight, 2048);
    ASSERT_EQ(extended.bounds.width, width);
    ASSERT_EQ(extended.bounds.height, height);

    testsupport::PatternClient client(static_cast<long>(extended.bounds.x));
    std::optional<std::string> shown;
    ASSERT_TRUE(host.pump([&] {
        return (shown = client.waitForLine("fullscreen", 10ms)).has_value();
    })) << client.transcript();
    std::ostringstream expected;
    expected << "fullscreen " << extended.bounds.x << " 0 " << width << " " << height;
    ASSERT_EQ(*shown, expected.str());
    // The iPad gets the display's pixels, not its logical size.
    ASSERT_TRUE(host.pump([&] {
        const auto picture = host.ipad.decodedPicture();
        return picture && picture->width == 2732 && picture->height == 2048;
    })) << host.ipad.decodedVideo().firstProblem.value_or("no refused frame");

    // The compositor zooms a window in as it maps it: wait until a point lands where it went.
    auto& pointer = *host.desktop->posters.pointer;
    ASSERT_TRUE(client.waitUntilAtRest([&](double x, double y) {
        pointer.warp(extended.bounds.x + x, extended.bounds.y + y);
    })) << client.transcript();

    testing::expectCornersAndCentreLandOnTheirPixels(host, client, width, height);
}

} // namespace
} // namespace slatewick::session
