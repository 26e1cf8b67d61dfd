// The whole host on Xvfb with openbox, a session with the simulated iPad through fake-usbmuxd,
// and a GTK window in front: what the window receives from the iPad's pen and keyboard.

#include "DesktopSessionRig.hpp"
#include "support/OpenboxProcess.hpp"
#include "support/TextClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;
using protocol::PencilEventType;

// Text that borrows a spare key changes the keyboard map, and every client hears of that; the
// host must not take it for a display change, which would cut the stroke and drop the keys.
TEST(X11InputAtWindowEndToEndTest, TypingDuringAStrokeLeavesTheStrokeWhole) {
    testing::DesktopSessionRig::Options options;
    options.mode = protocol::DisplayMode::mirror;
    options.decodeVideo = false;
    testing::DesktopSessionRig host(options);
    testsupport::OpenboxProcess openbox(host.server.display());
    testsupport::TextClient client(testsupport::TextClient::Options{host.server.display(), 0L, {}});
    const auto seen = [&](const std::string& prefix) {
        client.waitForLine(prefix, 10ms);
        for (const auto& line : client.lines()) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(host.pump([&] { return seen("fullscreen") && seen("ready"); }, 20s))
        << client.transcript();
    ASSERT_TRUE(host.startStreaming());
    // Input counts once the iPad's view of the display is settled.
    ASSERT_TRUE(host.pump([&] { return host.coordinator->geometryReady(); }, 15s));

    std::uint64_t seq = 1;
    host.ipad.send(host.ipad.pencilSample(PencilEventType::down, seq++, 0.3f, 0.3f));
    for (int i = 0; i < 5; ++i) {
        host.ipad.send(
            host.ipad.pencilSample(PencilEventType::move, seq++, 0.3f + 0.01f * i, 0.3f));
    }
    ASSERT_TRUE(
        host.pump([&] { return client.waitForLine("button-press", 10ms).has_value(); }, 10s))
        << client.transcript();
    // Mid-stroke: a key from the iPad, then text of which two characters borrow spare keys.
    host.ipad.send(protocol::ShortcutCommandPacket{0, 0, 0}); // a
    host.ipad.send(protocol::TextInputPacket{"b\xC3\xA9\xE2\x82\xAC"});
    ASSERT_TRUE(host.pump(
        [&] {
            return client
                .waitForMatch(
                    [](const std::string& line) {
                        return line.rfind("key-press EuroSign", 0) == 0 ||
                               line.rfind("key-press U+20AC", 0) == 0;
                    },
                    10ms)
                .has_value();
        },
        10s))
        << client.transcript();
    for (int i = 0; i < 5; ++i) {
        host.ipad.send(
            host.ipad.pencilSample(PencilEventType::move, seq++, 0.4f + 0.01f * i, 0.35f));
    }
    host.ipad.send(host.ipad.pencilSample(PencilEventType::up, seq++, 0.45f, 0.35f));
    ASSERT_TRUE(
        host.pump([&] { return client.waitForLine("button-release", 10ms).has_value(); }, 10s))
        << client.transcript();

    // One press and one release, with the stroke's motion and the keys in between.
    std::vector<std::string> buttons;
    std::size_t motionsAfterKeys = 0;
    bool keysSeen = false;
    for (const auto& line : client.lines()) {
        if (line.rfind("button-", 0) == 0) {
            buttons.push_back(line.substr(0, line.find(' ')));
        } else if (line.rfind("key-press", 0) == 0) {
            keysSeen = true;
        } else if (line.rfind("motion", 0) == 0 && keysSeen) {
            ++motionsAfterKeys;
        }
    }
    EXPECT_EQ(buttons, (std::vector<std::string>{"button-press", "button-release"}))
        << client.transcript();
    EXPECT_GT(motionsAfterKeys, 0u) << client.transcript();
    const auto text = client.waitForText("ab\xC3\xA9\xE2\x82\xAC", 5s);
    EXPECT_EQ(text, "ab\xC3\xA9\xE2\x82\xAC");
}

} // namespace
} // namespace slatewick::session
