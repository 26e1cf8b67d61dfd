// The host extends the compositor's desktop onto the simulated iPad with a virtual monitor at
// scale 2, through the coordinator over the real platform dependencies: the desktop lists it at
// half its pixels, the iPad receives its pixels whole, and a client fullscreen on it receives
// the iPad's taps at the logical pixels they aim at.

#include "session/DesktopSessionRig.hpp"
#include "session/IPadTaps.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;

TEST(GnomeExtendInputTest, CornersAndCentreOfTheIPadLandOnTheirPixelsAtScale2) {
    testing::DesktopSessionRig::Options options;
    options.desktop = testing::Desktop::compositor;
    options.ipad = {2732, 2048};
    options.decodeVideo = true;
    options.strokeSmoothing = 0;
    testing::DesktopSessionRig host(options);
    ASSERT_TRUE(host.startStreaming());
    ASSERT_TRUE(host.pump([&] {
        const auto streamed = host.streamedDisplay();
        return streamed && !streamed->isMain && streamed->pixelWidth == 2732 &&
               host.coordinator->geometryReady();
    }));
    const auto extended = *host.streamedDisplay();
    EXPECT_EQ(extended.scaleFactor, 2.0);
    EXPECT_EQ(extended.pixelHeight, 2048);
    ASSERT_EQ(extended.bounds.width, 1366);
    ASSERT_EQ(extended.bounds.height, 1024);

    testsupport::PatternClient client(static_cast<long>(extended.bounds.x));
    std::optional<std::string> shown;
    ASSERT_TRUE(host.pump([&] { return (shown = client.waitForLine("fullscreen", 10ms)).has_value(); }))
        << client.transcript();
    std::ostringstream expected;
    expected << "fullscreen " << extended.bounds.x << " 0 1366 1024";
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

    std::uint64_t seq = 0;
    for (const auto& tap : testing::cornersAndCentre(1366, 1024)) {
        SCOPED_TRACE(::testing::Message() << "iPad point " << tap.x << ", " << tap.y);
        const auto press = testing::tapAndRead(*host.coordinator, host.ipad, client, tap, seq,
                                               [&](const auto& p) { return host.pump(p, 10s); });
        ASSERT_TRUE(press.has_value()) << client.transcript();
        EXPECT_EQ(*press, std::pair(tap.pixelX, tap.pixelY));
    }
    EXPECT_FALSE(host.coordinator->sessionIssue.get());
}

} // namespace
} // namespace slatewick::session
