// The coordinator in this process, a session through fake-usbmuxd to the simulated iPad over
// real sockets, on the real clock with a main loop run by the test.

#include "session/HostUSBCoordinator.hpp"

#include "CoordinatorTestSupport.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "sim-ipad/SimIPad.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;
using protocol::DisplayMessage;
using protocol::MessageType;

// The main loop is a ManualExecutor whose virtual time is moved on by the real time that
// passed, so its timers fire on the real clock.
class RealTimeLoop {
public:
    void turn() {
        const auto now = std::chrono::steady_clock::now();
        executor.advance(now - last);
        last = now;
    }
    platform::ManualExecutor executor;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

TEST(CoordinatorEndToEndTest, SessionThroughUSBMuxdToTheSimulatedIPad) {
    char pattern[] = "/tmp/swc-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    fakeusbmuxd::FakeUSBMuxd daemon(dir + "/usbmuxd");
    simipad::SimIPadOptions options;
    options.identity = protocol::DeviceIdentityPacket{"iPad14,5", 2732, 2048};
    simipad::SimIPad ipad(options);
    ipad.registerWith(daemon, 3, "SIM-SERIAL");

    RealTimeLoop loop;
    // The sockets keep real time; the loop's virtual time follows it.
    testing::CoordinatorRig rig(loop.executor, platform::Clock::system());
    rig.usbmuxdSocketPath = daemon.socketPath();
    // Short so that the silence is seen quickly; the product keeps 12 s.
    rig.heartbeatTimeout = 1500ms;
    transport::DualChannelClient::Timing timing;
    rig.provider = HostUSBCoordinator::defaultSessionProvider(timing);
    auto coordinator = rig.build();
    const auto pump = [&](const std::function<bool()>& predicate) {
        return testing::pumpUntil([&] { loop.turn(); }, predicate);
    };

    const transport::USBMuxDevice device{3, "SIM-SERIAL", "USB"};
    coordinator->recordAttachedDevice(device);
    coordinator->standbyLinkReady(device, std::make_shared<testing::RecordingStandbySocket>());
    coordinator->startSession();
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
    ASSERT_TRUE(pump([&] { return ipad.messages().size() >= 4; }));

    // The handshake as the iPad read it off the wire.
    const auto messages = ipad.messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0], DisplayMessage(protocol::WorkspaceConfigSyncPacket{
                               rig.extensions.workspace.encode()}));
    EXPECT_EQ(messages[1], DisplayMessage(protocol::HostStatusPacket{true}));
    EXPECT_EQ(messages[2], DisplayMessage(coordinator->settings.get().makeSettingsSyncPacket()));
    EXPECT_EQ(messages[3], DisplayMessage(protocol::ActiveAppPacket{"com.example.paint", "Paint"}));
    ASSERT_TRUE(pump([&] { return rig.extensions.identities.size() == 1; }));
    EXPECT_EQ(rig.extensions.identities[0].machineIdentifier, "iPad14,5");

    ipad.sendPing(1, 1234);
    const auto pong = ipad.waitForMessage(
        [](const DisplayMessage& m) { return m.type() == MessageType::pong; }, 30s);
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->getIf<protocol::PongPacket>()->clientTimestampNs, 1234u);
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::streaming; }));

    // Then silence: the watchdog ends the session and keeps the iPad to resume with.
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() == nullptr; }));
    EXPECT_EQ(coordinator->sessionIssue.get(),
              (SessionIssue{SessionIssue::Code::sessionTimeout, "The iPad stopped responding"}));
    EXPECT_EQ(coordinator->resumeSerial(), "SIM-SERIAL");
    EXPECT_TRUE(ipad.waitForDisconnected(1, 30s));

    coordinator->shutdown();
    coordinator.reset();
    ipad.stop();
    daemon.stop();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace slatewick::session
