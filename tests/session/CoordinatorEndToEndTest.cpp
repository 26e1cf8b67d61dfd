// The coordinator in this process, a session through fake-usbmuxd to the simulated iPad over
// real sockets, on the real clock with a main loop run by the test.

#include "session/HostUSBCoordinator.hpp"

#include "CoordinatorTestSupport.hpp"
#include "DecodedPictureCheck.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "pipeline/XvfbPainter.hpp"
#include "platform/encode/libavcodec/LibavcodecSessionFactory.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "session/PlatformDependencies.hpp"
#include "sim-ipad/SimIPad.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;
using protocol::DisplayMessage;
using protocol::MessageType;

// Starts a session with the simulated iPad that fake-usbmuxd knows as device 3.
void startSessionWith(HostUSBCoordinator& coordinator) {
    const transport::USBMuxDevice device{3, "SIM-SERIAL", "USB"};
    coordinator.recordAttachedDevice(device);
    coordinator.standbyLinkReady(device, std::make_shared<testing::RecordingStandbySocket>());
    coordinator.startSession();
}

TEST(CoordinatorEndToEndTest, SessionThroughUSBMuxdToTheSimulatedIPad) {
    char pattern[] = "/tmp/swc-XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    fakeusbmuxd::FakeUSBMuxd daemon(dir + "/usbmuxd");
    simipad::SimIPadOptions options;
    options.identity = protocol::DeviceIdentityPacket{"iPad14,5", 2732, 2048};
    simipad::SimIPad ipad(options);
    ipad.registerWith(daemon, 3, "SIM-SERIAL");

    testing::RealTimeLoop loop;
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

    startSessionWith(*coordinator);
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
    ASSERT_TRUE(pump([&] { return ipad.messages().size() >= 5; }));

    // The handshake as the iPad read it off the wire, then what the first rebuild mirrors.
    const auto messages = ipad.messages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], DisplayMessage(protocol::WorkspaceConfigSyncPacket{
                               coordinator->currentClientWorkspaceConfig().encode()}));
    EXPECT_EQ(messages[1], DisplayMessage(protocol::HostStatusPacket{true}));
    EXPECT_EQ(messages[2], DisplayMessage(coordinator->settings.get().makeSettingsSyncPacket()));
    EXPECT_EQ(messages[3], DisplayMessage(protocol::ActiveAppPacket{"com.example.paint", "Paint"}));
    const auto* mirrored = messages[4].getIf<protocol::ViewportCommandPacket>();
    ASSERT_NE(mirrored, nullptr);
    EXPECT_EQ(mirrored->displayUUID, testing::CoordinatorRig::mainDisplay().uuid);
    EXPECT_EQ(mirrored->rectWidth, 1.0f);
    ASSERT_TRUE(pump([&] { return coordinator->cachedModelIdentifier("SIM-SERIAL").has_value(); }));
    EXPECT_EQ(coordinator->cachedModelIdentifier("SIM-SERIAL"), "iPad14,5");
    EXPECT_EQ(coordinator->ipadPixels(), (HostUSBCoordinator::PixelSize{2732, 2048}));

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

// The screen of an Xvfb, captured over X11, encoded with libx264, handed to the coordinator's
// pipeline callbacks and sent through fake-usbmuxd to the simulated iPad, which decodes it. The
// pipeline is wired here as the rebuild wires it: encoder session first, then the callbacks
// stamped with the encoder generation read after it, then the capture.
TEST(CoordinatorEndToEndTest, TheIPadDecodesThePictureOnTheScreen) {
    using pipeline::testing::blue;
    using pipeline::testing::green;
    using pipeline::testing::red;
    using pipeline::testing::Rgb;
    using pipeline::testing::white;
    testsupport::XvfbServer server("640x480x24");
    pipeline::testing::Painter painter(server.display());
    painter.pattern();
    // The capture hides the cursor; keep it in a corner all the same.
    painter.movePointer(639, 479);

    char dirPattern[] = "/tmp/swc-XXXXXX";
    const std::string dir = ::mkdtemp(dirPattern);
    fakeusbmuxd::FakeUSBMuxd daemon(dir + "/usbmuxd");
    std::mutex flagsLock;
    std::vector<std::uint8_t> flags;
    simipad::SimIPadOptions options;
    options.decodeVideo = true;
    options.onVideoFrame = [&](const protocol::VideoFramePacket& packet) {
        const std::lock_guard guard(flagsLock);
        flags.push_back(packet.flags.rawValue);
    };
    simipad::SimIPad ipad(options);
    ipad.registerWith(daemon, 3, "SIM-SERIAL");

    const auto machine = platform::encode::LibavcodecSessionFactory::probeMachine();
    // A missing software encoder is a broken build machine, never a reason to skip.
    ASSERT_NE(std::ranges::find(machine.encoders, "libx264"), machine.encoders.end());

    testing::RealTimeLoop loop;
    // The encoder and capture of this desktop, as the program has them.
    const auto desktop = makePlatformDependencies(loop.executor, server.display());
    const auto& encoder = desktop->encoder;
    testing::CoordinatorRig rig(loop.executor, platform::Clock::system());
    rig.usbmuxdSocketPath = daemon.socketPath();
    rig.realEncoder = encoder;
    rig.provider = HostUSBCoordinator::defaultSessionProvider({});
    auto coordinator = rig.build();
    const auto pump = [&](const std::function<bool()>& predicate) {
        return testing::pumpUntil([&] { loop.turn(); }, predicate);
    };
    startSessionWith(*coordinator);
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
    // The host may hold its end before the simulated iPad has taken the connection.
    ASSERT_TRUE(ipad.waitForConnected(1, 30s));
    ipad.sendPing(1, 1);
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::streaming; }));

    // The packet and failure handlers hold no encoder generation; the frame handler does.
    const auto handlers = coordinator->makePipelineCallbacks(0);
    pipeline::VideoEncoder::SessionRequest request;
    request.width = 640;
    request.height = 480;
    request.preferredCodec = protocol::VideoCodec::h264;
    request.bitrateMbps = 10;
    request.onEncodedPacket = handlers.handleEncodedPacket;
    request.onFailure = handlers.onEncoderFailure;
    encoder->configureSession(std::move(request));
    const auto callbacks = coordinator->makePipelineCallbacks(encoder->generation());

    auto& capture = *desktop->captureEngine;
    capture.setStopHandler(callbacks.relayCaptureStop);
    pipeline::ScreenCaptureEngine::StartRequest start;
    const auto screen = desktop->displayManager->mainDisplay();
    ASSERT_TRUE(screen);
    start.displayID = screen->displayID;
    start.width = 640;
    start.height = 480;
    start.showsCursor = false;
    std::optional<std::optional<pipeline::ScreenCaptureError>> started;
    capture.startStream(
        start, {}, callbacks.handleCapturedFrame,
        [&](std::optional<pipeline::ScreenCaptureError> error) { started = error; });
    ASSERT_TRUE(pump([&] { return started.has_value(); }));
    ASSERT_EQ(*started, std::nullopt) << (*started)->text();

    const auto quadrantsAre = [&](Rgb topLeft, Rgb topRight, Rgb bottomLeft, Rgb bottomRight) {
        // Inside each quadrant, away from its edges.
        return testing::pictureShows(ipad.decodedPicture(), 640, 480,
                                     {{0.05, 0.07, 0.4, 0.36, topLeft},
                                      {0.55, 0.07, 0.4, 0.36, topRight},
                                      {0.05, 0.57, 0.4, 0.36, bottomLeft},
                                      {0.55, 0.57, 0.4, 0.36, bottomRight}});
    };
    ASSERT_TRUE(pump([&] { return quadrantsAre(red, green, blue, white); }))
        << ipad.decodedVideo().firstProblem.value_or("no refused frame");

    // A changed screen arrives as delta frames the decoder builds on the key frame.
    const auto before = ipad.decodedVideo().decoded;
    painter.pattern(white, blue, green, red);
    ASSERT_TRUE(pump([&] { return quadrantsAre(white, blue, green, red); }));
    capture.stopStream();
    encoder->invalidateSession();

    const auto decoded = ipad.decodedVideo();
    const auto stats = ipad.videoStats();
    EXPECT_GT(decoded.decoded, before);
    EXPECT_EQ(decoded.refused, 0u) << decoded.firstProblem.value_or("");
    EXPECT_EQ(decoded.sizes, (std::vector<std::pair<std::int64_t, std::int64_t>>{{640, 480}}));
    ASSERT_TRUE(decoded.latencyP50Ns && decoded.latencyP99Ns);
    EXPECT_GT(*decoded.latencyP50Ns, 0u);
    EXPECT_GE(*decoded.latencyP99Ns, *decoded.latencyP50Ns);
    EXPECT_EQ(stats.invalid, 0u);
    EXPECT_EQ(stats.beforeFirstKeyFrame, 0u);
    {
        // The stream starts with a key frame; parameter sets travel with key frames only (the
        // iPad checked they are all there: SPS and PPS). A busy machine may drop a frame at the
        // socket, and the key frame asked for then is a second one.
        const std::lock_guard guard(flagsLock);
        ASSERT_FALSE(flags.empty());
        EXPECT_EQ(flags.front(), 0x03);
        EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(flags, 0x03) +
                                           std::ranges::count(flags, 0x00)),
                  flags.size());
    }

    // The saved frame is the decoded picture as a binary PPM.
    const auto picture = ipad.decodedPicture();
    ASSERT_TRUE(picture);
    ASSERT_TRUE(simipad::writePortablePixmap(*picture, dir + "/frame.ppm"));
    std::ifstream file(dir + "/frame.ppm", std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(file), {}};
    const std::string header = "P6\n640 480\n255\n";
    const auto rgb = simipad::rgbOf(*picture);
    ASSERT_EQ(saved.size(), header.size() + rgb.size());
    EXPECT_EQ(saved.substr(0, header.size()), header);
    EXPECT_TRUE(
        std::equal(rgb.begin(), rgb.end(), saved.begin() + std::ssize(header),
                   [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));

    coordinator->shutdown();
    coordinator.reset();
    ipad.stop();
    daemon.stop();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace slatewick::session
