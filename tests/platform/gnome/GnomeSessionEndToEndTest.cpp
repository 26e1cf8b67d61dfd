// Extend mode on the compositor from end to end: the coordinator's session through fake-usbmuxd
// to the simulated iPad, the virtual monitor at the iPad's size, its PipeWire pictures encoded
// and decoded on the other side.

#include "core/DisplayCoordinateMapper.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "input/CGEventInjector.hpp"
#include "pipeline/PlatformDisplayManager.hpp"
#include "pipeline/PlatformScreenCaptureEngine.hpp"
#include "pipeline/PlatformVirtualDisplayController.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "platform/capture/CaptureBackend.hpp"
#include "platform/display/DisplayListBackend.hpp"
#include "platform/display/virtual/VirtualDisplayBackend.hpp"
#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/encode/libavcodec/LibavcodecSessionFactory.hpp"
#include "platform/events/EventPosterFactory.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "platform/gnome/TestClient.hpp"
#include "session/CoordinatorTestSupport.hpp"
#include "session/HostUSBCoordinator.hpp"
#include "sim-ipad/SimIPad.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t iPadWidth = 2732;
constexpr std::int64_t iPadHeight = 2048;

// The mean colour of a block of an RGB picture, as red, green, blue.
std::array<int, 3> meanColour(const std::vector<std::uint8_t>& rgb, std::int64_t width,
                              std::int64_t x0, std::int64_t y0, std::int64_t size) {
    std::array<double, 3> sum{};
    for (std::int64_t y = y0; y < y0 + size; ++y) {
        for (std::int64_t x = x0; x < x0 + size; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                sum[c] += rgb[static_cast<std::size_t>((y * width + x) * 3) + c];
            }
        }
    }
    const double n = static_cast<double>(size * size);
    return {static_cast<int>(sum[0] / n + 0.5), static_cast<int>(sum[1] / n + 0.5),
            static_cast<int>(sum[2] / n + 0.5)};
}

// Starts the coordinator's session with the simulated iPad that fake-usbmuxd knows as device 3.
bool startSession(HostUSBCoordinator& coordinator, simipad::SimIPad& ipad,
                  const std::function<bool(const std::function<bool()>&)>& pump) {
    const transport::USBMuxDevice device{3, "SIM-SERIAL", "USB"};
    coordinator.recordAttachedDevice(device);
    coordinator.standbyLinkReady(device, std::make_shared<testing::RecordingStandbySocket>());
    coordinator.startSession();
    return pump([&] { return coordinator.activeClient() != nullptr; }) &&
           ipad.waitForConnected(1, 30s);
}

TEST(GnomeSessionEndToEndTest, TheIPadDecodesItsVirtualMonitor) {
    char dirPattern[] = "/tmp/swc-XXXXXX";
    const std::string dir = ::mkdtemp(dirPattern);
    fakeusbmuxd::FakeUSBMuxd daemon(dir + "/usbmuxd");
    simipad::SimIPadOptions options;
    options.decodeVideo = true;
    simipad::SimIPad ipad(options);
    ipad.registerWith(daemon, 3, "SIM-SERIAL");

    auto machine = platform::encode::LibavcodecSessionFactory::probeMachine();
    machine.hasRenderNode = false;
    const auto encoder = std::make_shared<pipeline::RealTimeVideoEncoder>(
        std::make_shared<platform::encode::LibavcodecSessionFactory>(machine),
        pipeline::RealTimeVideoEncoder::Options{2, 2});

    testing::RealTimeLoop loop;
    testing::CoordinatorRig rig(loop.executor, platform::Clock::system());
    rig.usbmuxdSocketPath = daemon.socketPath();
    rig.realEncoder = encoder;
    rig.provider = HostUSBCoordinator::defaultSessionProvider({});
    auto coordinator = rig.build();
    const auto pump = [&](const std::function<bool()>& predicate) {
        return testing::pumpUntil([&] { loop.turn(); }, predicate);
    };
    ASSERT_TRUE(startSession(*coordinator, ipad, pump));
    ipad.sendPing(1, 1);
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::streaming; }));

    // Extend mode's platform side, from the factories.
    auto listBackend = platform::display::makeDisplayListBackend({}, loop.executor);
    ASSERT_NE(listBackend, nullptr);
    pipeline::PlatformDisplayManager displays(*listBackend, loop.executor);
    pipeline::PlatformVirtualDisplayController controller(
        loop.executor, platform::display::makeVirtualDisplayBackend());
    const auto handle = controller.createDisplay(iPadWidth, iPadHeight, 60);
    std::optional<pipeline::ActiveDisplayInfo> listed;
    ASSERT_TRUE(pump([&] {
        for (const auto& d : displays.displays()) {
            if (d.displayID == handle.displayID) {
                listed = d;
            }
        }
        return listed.has_value();
    }));
    testsupport::PatternClient client(static_cast<long>(listed->bounds.x));
    ASSERT_TRUE(client.waitForLine("fullscreen", 20s).has_value());

    const auto handlers = coordinator->makePipelineCallbacks(0);
    pipeline::VideoEncoder::SessionRequest request;
    request.width = iPadWidth;
    request.height = iPadHeight;
    request.preferredCodec = protocol::VideoCodec::h264;
    request.bitrateMbps = 20;
    request.onEncodedPacket = handlers.handleEncodedPacket;
    request.onFailure = handlers.onEncoderFailure;
    encoder->configureSession(std::move(request));
    const auto callbacks = coordinator->makePipelineCallbacks(encoder->generation());

    auto captureBackend = platform::capture::makeCaptureBackend();
    ASSERT_NE(captureBackend, nullptr);
    pipeline::PlatformScreenCaptureEngine capture(*captureBackend, displays, loop.executor,
                                                  platform::Clock::system());
    capture.setStopHandler(callbacks.relayCaptureStop);
    pipeline::ScreenCaptureEngine::StartRequest start;
    start.displayID = handle.displayID;
    start.width = iPadWidth;
    start.height = iPadHeight;
    start.showsCursor = false;
    std::optional<std::optional<pipeline::ScreenCaptureError>> started;
    capture.startStream(
        start, {}, callbacks.handleCapturedFrame,
        [&](std::optional<pipeline::ScreenCaptureError> error) { started = error; });
    ASSERT_TRUE(pump([&] { return started.has_value(); }));
    ASSERT_EQ(*started, std::nullopt) << (*started)->text();

    // Red, green / blue, white, each within a few levels inside its quadrant.
    const std::array<std::array<int, 3>, 4> expected{
        {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}}};
    ASSERT_TRUE(pump([&] {
        const auto picture = ipad.decodedPicture();
        if (!picture || picture->width != iPadWidth || picture->height != iPadHeight) {
            return false;
        }
        const auto rgb = simipad::rgbOf(*picture);
        for (std::size_t q = 0; q < 4; ++q) {
            const auto mean = meanColour(rgb, iPadWidth, (q % 2) * iPadWidth / 2 + 300,
                                         (q / 2) * iPadHeight / 2 + 300, 256);
            for (std::size_t c = 0; c < 3; ++c) {
                if (std::abs(mean[c] - expected[q][c]) > 12) {
                    return false;
                }
            }
        }
        return true;
    })) << ipad.decodedVideo().firstProblem.value_or("no refused frame");
    EXPECT_EQ(ipad.decodedVideo().refused, 0u);

    capture.stopStream();
    encoder->invalidateSession();
    controller.releaseVirtualDisplay();
    coordinator->shutdown();
    coordinator.reset();
    ipad.stop();
    daemon.stop();
    std::filesystem::remove_all(dir);
}

// A pen stroke from the simulated iPad, through the coordinator and the real tablet injector,
// arrives at the client on the monitor as a left-button drag at the mapped points.
TEST(GnomeSessionEndToEndTest, APenStrokeFromTheIPadArrivesAtTheClient) {
    platform::display::GnomeVirtualDisplayBackend backend(platform::gnome::MutterBus::shared());
    auto display = backend.create(1024, 768, 60, [] {});
    const auto r = display->rect();
    testsupport::PatternClient client(static_cast<long>(r.x));
    ASSERT_TRUE(client.waitForLine("fullscreen", 20s).has_value());

    auto posters = platform::events::makeEventPosters();
    input::CGEventInjector tablet(input::CGEventInjector::defaultDeviceID, *posters.pointer,
                                  [] { return 10.0; });
    char dirPattern[] = "/tmp/swc-XXXXXX";
    const std::string dir = ::mkdtemp(dirPattern);
    fakeusbmuxd::FakeUSBMuxd daemon(dir + "/usbmuxd");
    // The screen the host assumes anyway: a size that changed the stream would start a rebuild,
    // which drops the geometry this test sets by hand.
    simipad::SimIPadOptions options;
    options.identity = protocol::DeviceIdentityPacket{"SIM-IPAD-0001", 2266, 1488};
    simipad::SimIPad ipad(options);
    ipad.registerWith(daemon, 3, "SIM-SERIAL");
    testing::RealTimeLoop loop;
    testing::CoordinatorRig rig(loop.executor, platform::Clock::system());
    rig.usbmuxdSocketPath = daemon.socketPath();
    rig.provider = HostUSBCoordinator::defaultSessionProvider();
    rig.cgInjector = &tablet;
    const core::DisplayRect bounds{static_cast<double>(r.x), static_cast<double>(r.y),
                                   static_cast<double>(r.width), static_cast<double>(r.height)};
    const char* uuid = "GNOME-VIRTUAL";
    rig.displays.list = {{display->displayID(), uuid, bounds, r.width, r.height, 1, false}};
    auto settings = rig.store.loadSettings();
    settings.displayMode = protocol::DisplayMode::mirror;
    settings.strokeSmoothing = 0;
    rig.store.saveSettings(settings);
    auto coordinator = rig.build();
    const auto pump = [&](const std::function<bool()>& predicate) {
        return testing::pumpUntil([&] { loop.turn(); }, predicate);
    };
    ASSERT_TRUE(startSession(*coordinator, ipad, pump));
    const core::DisplayRect viewport{0, 0, 1, 1};
    coordinator->activeMirrorViewport.set(viewport);
    coordinator->markGeometryReady(uuid, bounds);

    const core::DisplayCoordinateMapper mapper({uuid, bounds, 1.0}, viewport);
    using protocol::PencilEventType;
    const struct {
        PencilEventType type;
        float x;
        float y;
    } steps[] = {{PencilEventType::hoverEnter, 0.2f, 0.2f},
                 {PencilEventType::down, 0.25f, 0.25f},
                 {PencilEventType::move, 0.4f, 0.5f},
                 {PencilEventType::move, 0.5f, 0.75f},
                 {PencilEventType::up, 0.5f, 0.75f}};
    std::uint64_t n = 0;
    for (const auto& step : steps) {
        const auto before = coordinator->readRawTelemetry().penPackets;
        ipad.send(simipad::SimIPad::pencilSample(step.type, ++n, step.x, step.y));
        ASSERT_TRUE(pump([&] { return coordinator->readRawTelemetry().penPackets == before + 1; }));
    }
    // In the client's own coordinates (the monitor's origin is its origin). The compositor puts
    // a press that follows a hover a pixel or two short of the point now and then.
    const auto landsAt = [&](const std::optional<std::string>& line, float x, float y) {
        if (!line) {
            return false;
        }
        std::istringstream in(*line);
        std::string word;
        double px = 0;
        double py = 0;
        int button = 0;
        in >> word >> px >> py >> button;
        const auto p = mapper.mapToDisplay(x, y);
        return button == 1 && std::abs(px - (p.x - bounds.x)) <= 3 &&
               std::abs(py - (p.y - bounds.y)) <= 3;
    };
    const auto press = client.waitForLine("button-press", 10s);
    EXPECT_TRUE(landsAt(press, 0.25f, 0.25f)) << press.value_or("no press");
    const auto release = client.waitForLine("button-release", 10s);
    EXPECT_TRUE(landsAt(release, 0.5f, 0.75f)) << release.value_or("no release");

    coordinator->shutdown();
    coordinator.reset();
    ipad.stop();
    daemon.stop();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace slatewick::session
