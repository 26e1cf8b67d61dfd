#include "platform/display/x11/RandRDisplayBackend.hpp"
#include "pipeline/PlatformDisplayManager.hpp"
#include "platform/display/NameBasedUUID.hpp"
#include "platform/events/x11/XTestKeyPoster.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "support/XorgDummyServer.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace slatewick::platform::display {
namespace {

using namespace std::chrono_literals;

class RandRDisplayBackendTest : public ::testing::Test {
protected:
    void SetUp() override { server.shrinkThroughAddedMode(1920, 1080); }

    // Runs what the watcher thread posts until the condition holds, for at most ten seconds.
    bool runUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            executor.runUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    testsupport::XvfbServer server{"8192x4096x24"};
    ManualExecutor executor;
};

TEST_F(RandRDisplayBackendTest, ListsTheScreenAsOneMainMonitorWithAStableUUID) {
    RandRDisplayBackend backend(server.display(), executor);
    const auto list = backend.monitors();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_NE(list[0].id, 0U);
    EXPECT_TRUE(list[0].isMain);
    EXPECT_EQ(list[0].x, 0);
    EXPECT_EQ(list[0].width, 1920);
    EXPECT_EQ(list[0].height, 1080);
    EXPECT_EQ(list[0].pixelWidth, 1920);
    EXPECT_EQ(list[0].pixelHeight, 1080);
    ASSERT_TRUE(list[0].uuid.has_value());
    EXPECT_EQ(list[0].uuid->size(), 36U);
    EXPECT_EQ(backend.monitors(), list);
    // A second connection derives the same identity.
    RandRDisplayBackend other(server.display(), executor);
    EXPECT_EQ(other.monitors(), list);
}

TEST_F(RandRDisplayBackendTest, AddedMonitorIsNoticedListedAndGoneOnceRemoved) {
    RandRDisplayBackend backend(server.display(), executor);
    pipeline::PlatformDisplayManager manager(backend, executor);
    int willChange = 0;
    int changed = 0;
    manager.setOnTopologyWillChange([&] { ++willChange; });
    manager.setOnTopologyChange([&] {
        // "will change" always comes first.
        EXPECT_GT(willChange, changed);
        ++changed;
    });
    const auto main = manager.displays().at(0);

    // Another client adds a monitor over a grown screen, as a virtual display does. (xrandr
    // rather than xcb_randr_set_monitor: this libxcb-randr sends that request with a length the
    // server rejects by closing the connection.)
    server.xrandr({"--fb", "3200x1080"});
    server.xrandr({"--setmonitor", "SLATEWICK-TEST", "1280/320x1024/256+1920+0", "none"});
    ASSERT_TRUE(runUntil([&] { return manager.displays().size() == 2; }));
    EXPECT_GE(changed, 1);
    const auto list = manager.displays();
    const auto added = list.at(list[0].displayID == main.displayID ? 1 : 0);
    EXPECT_NE(added.displayID, 0U);
    EXPECT_NE(added.displayID, main.displayID);
    EXPECT_EQ(added.bounds, (core::DisplayRect{1920, 0, 1280, 1024}));
    EXPECT_EQ(added.pixelWidth, 1280);
    EXPECT_FALSE(added.isMain);
    EXPECT_FALSE(added.uuid.starts_with("SESSION-"));
    EXPECT_NE(added.uuid, main.uuid);
    EXPECT_EQ(manager.displayForUUID(main.uuid), main);
    EXPECT_EQ(manager.mainDisplay(), main);

    // Unchanged across re-reads and across readers.
    manager.refreshDisplays();
    EXPECT_EQ(manager.displayForUUID(added.uuid), added);
    RandRDisplayBackend other(server.display(), executor);
    EXPECT_EQ(other.monitors(), backend.monitors());

    server.xrandr({"--delmonitor", "SLATEWICK-TEST"});
    server.xrandr({"--fb", "1920x1080"});
    ASSERT_TRUE(runUntil([&] { return manager.displays().size() == 1; }));
    EXPECT_EQ(manager.displays().at(0), main);
}

TEST_F(RandRDisplayBackendTest, TypingIsNoTopologyChangeButAScreenChangeIs) {
    RandRDisplayBackend backend(server.display(), executor);
    pipeline::PlatformDisplayManager manager(backend, executor);
    int willChange = 0;
    int changed = 0;
    manager.setOnTopologyWillChange([&] { ++willChange; });
    manager.setOnTopologyChange([&] { ++changed; });

    // Text through spare keys changes the keyboard map, which every client is told of; keys
    // and a keyboard map read again go with it.
    {
        auto x = std::make_shared<const platform::events::x11::XConnection>(server.display());
        platform::events::x11::XTestKeyPoster poster(x, std::chrono::milliseconds(0));
        for (const char* character : {"\xE2\x82\xAC", "\xE6\xBC\xA2", "a", "\xC3\xA9"}) {
            poster.typeCharacter(character);
        }
        poster.finishTyping();
        ASSERT_TRUE(poster.postKey(36, true, {}));
        ASSERT_TRUE(poster.postKey(36, false, {}));
        poster.returnBorrowedKeys();
        x->sync();
    }
    // Give a late notice time to arrive.
    const auto until = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < until) {
        executor.runUntilIdle();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(willChange, 0);
    EXPECT_EQ(changed, 0);

    server.xrandr({"--fb", "2400x1080"});
    ASSERT_TRUE(runUntil([&] { return changed >= 1; }));
    EXPECT_GE(willChange, 1);
}

TEST_F(RandRDisplayBackendTest, MissingServerIsAnError) {
    // A number far above what -displayfd hands out, so a server of a parallel test cannot take
    // it the way it could take our own once killed.
    EXPECT_THROW(RandRDisplayBackend(":59999", executor), std::runtime_error);
}

// A real X server with the dummy driver: outputs (DUMMY0-15) carry the monitors, the first is
// primary. It runs only as root, so elsewhere the test says so and skips.
TEST(RandRDisplayBackendXorgTest, ListsTheDummyDriversPrimaryOutputAsTheMainDisplay) {
    if (!testsupport::XorgDummyServer::canRun()) {
        GTEST_SKIP() << "Xorg with the dummy driver runs only as root";
    }
    testsupport::XorgDummyServer server;
    ManualExecutor executor;
    RandRDisplayBackend backend(server.display(), executor);
    const auto list = backend.monitors();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_TRUE(list[0].isMain);
    EXPECT_EQ(list[0].pixelWidth, 1920);
    EXPECT_EQ(list[0].pixelHeight, 1080);
    // Without EDID the UUID comes from the output's name.
    EXPECT_EQ(list[0].uuid, uuidText(nameBasedUUID(displayUUIDNamespace, "output:DUMMY0")));
    EXPECT_EQ(backend.monitors(), list);
}

} // namespace
} // namespace slatewick::platform::display
