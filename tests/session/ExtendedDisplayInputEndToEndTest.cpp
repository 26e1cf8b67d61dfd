// The host extends an X desktop of its own onto the simulated iPad; a GTK window fullscreen on
// the new display, under openbox, receives the iPad's taps at the pixels they aim at. On Xvfb the
// screen grows (no free output there); on Xorg's dummy driver a free output takes the display.

#include "DesktopSessionRig.hpp"
#include "IPadTaps.hpp"
#include "platform/gnome/TestClient.hpp"
#include "support/OpenboxProcess.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;

struct Server {
    const char* name;
    testing::Desktop desktop;
};

class ExtendedDisplayInputEndToEndTest : public ::testing::TestWithParam<Server> {};

TEST_P(ExtendedDisplayInputEndToEndTest, CornersAndCentreOfTheIPadLandOnTheirPixels) {
    if (GetParam().desktop == testing::Desktop::xorgDummy &&
        !testsupport::XorgDummyServer::canRun()) {
        GTEST_SKIP() << "Xorg with the dummy driver needs root";
    }
    testing::DesktopSessionRig::Options options;
    options.desktop = GetParam().desktop;
    options.ipad = {1280, 800};
    options.decodeVideo = false;
    options.strokeSmoothing = 0;
    testing::DesktopSessionRig host(options);
    testsupport::OpenboxProcess openbox(host.server.display());
    ASSERT_TRUE(host.startStreaming());
    const auto ready = host.readyExtendedDisplay(1280);
    ASSERT_TRUE(ready.has_value());
    const auto extended = *ready;
    ASSERT_EQ(extended.bounds.width, 1280);
    ASSERT_EQ(extended.bounds.height, 800);

    // openbox knows the monitor (through Xinerama, which lists every RandR monitor); GTK does
    // not, so the client is told where it is.
    const auto x = static_cast<long>(extended.bounds.x);
    testsupport::PatternClient client(x, false,
                                      {"DISPLAY=" + host.server.display(), "GDK_BACKEND=x11"},
                                      std::to_string(x) + ",0,1280,800");
    std::optional<std::string> shown;
    ASSERT_TRUE(host.pump([&] {
        return (shown = client.waitForLine("fullscreen", 10ms)).has_value();
    })) << client.transcript();
    std::ostringstream expected;
    expected << "fullscreen " << extended.bounds.x << " 0 1280 800";
    ASSERT_EQ(*shown, expected.str());

    struct Point {
        float x, y;
        int pixelX, pixelY;
    };
    testing::expectCornersAndCentreLandOnTheirPixels(host, client, 1280, 800);
}

INSTANTIATE_TEST_SUITE_P(Servers, ExtendedDisplayInputEndToEndTest,
                         ::testing::Values(Server{"GrownXvfb", testing::Desktop::xvfb},
                                           Server{"XorgDummy", testing::Desktop::xorgDummy}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace slatewick::session
