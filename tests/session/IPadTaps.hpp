#pragma once

#include "DesktopSessionRig.hpp"
#include "platform/gnome/TestClient.hpp"
#include "session/HostUSBCoordinator.hpp"
#include "sim-ipad/SimIPad.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

namespace slatewick::session::testing {

// A finger tap of the simulated iPad at a normalized point, and the pixel of the test client's
// fullscreen window where the press should land.
struct Tap {
    float x, y;
    int pixelX, pixelY;
};

// The iPad's corners and centre on a display of that size: the far edges land on the last pixel.
inline std::vector<Tap> cornersAndCentre(int width, int height) {
    return {{0, 0, 0, 0},
            {1, 0, width - 1, 0},
            {0, 1, 0, height - 1},
            {1, 1, width - 1, height - 1},
            {0.5f, 0.5f, width / 2, height / 2}};
}

// Sends the tap (down, up) through the coordinator and returns where the client saw the left
// button go down, in its own coordinates; nothing when no press arrives. pump runs the main
// loop until its predicate holds. The coordinator drops input while its geometry is not ready
// (a display change the client's start causes can rebuild it): the tap waits for a ready
// geometry, and is sent again when it was dropped.
inline std::optional<std::pair<int, int>>
tapAndRead(HostUSBCoordinator& coordinator, simipad::SimIPad& ipad,
           testsupport::PatternClient& client, const Tap& tap, std::uint64_t& seq,
           const std::function<bool(const std::function<bool()>&)>& pump) {
    std::optional<std::string> press;
    for (int attempt = 0; attempt < 3 && !press; ++attempt) {
        if (!pump([&] { return coordinator.geometryReady(); })) {
            return std::nullopt;
        }
        for (const auto type : {protocol::PencilEventType::down, protocol::PencilEventType::up}) {
            auto sample = simipad::SimIPad::pencilSample(type, ++seq, tap.x, tap.y);
            sample.toolType = protocol::PencilToolType::finger;
            ipad.send(sample);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        pump([&] {
            press = client.waitForLine("button-press", std::chrono::milliseconds(10));
            return press.has_value() || std::chrono::steady_clock::now() > deadline;
        });
    }
    if (!press) {
        return std::nullopt;
    }
    std::istringstream in(*press);
    std::string word;
    int x = -1;
    int y = -1;
    int button = 0;
    in >> word >> x >> y >> button;
    if (button != 1) {
        return std::nullopt;
    }
    return std::pair{x, y};
}

// Taps the corners and centre of the iPad, which shows an extended display of that size in
// pixels with the client fullscreen on it; each press must land on its pixel.
inline void expectCornersAndCentreLandOnTheirPixels(DesktopSessionRig& host,
                                                    testsupport::PatternClient& client, int width,
                                                    int height) {
    std::uint64_t seq = 0;
    for (const auto& tap : cornersAndCentre(width, height)) {
        SCOPED_TRACE(::testing::Message() << "iPad point " << tap.x << ", " << tap.y);
        const auto press =
            tapAndRead(*host.coordinator, host.ipad, client, tap, seq,
                       [&](const auto& p) { return host.pump(p, std::chrono::seconds(10)); });
        ASSERT_TRUE(press.has_value()) << client.transcript();
        EXPECT_EQ(*press, std::pair(tap.pixelX, tap.pixelY));
    }
    EXPECT_FALSE(host.coordinator->sessionIssue.get());
}

} // namespace slatewick::session::testing
