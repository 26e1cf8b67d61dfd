// The coordinator in this process, a session through fake-usbmuxd to the simulated iPad over
// real sockets, on the real clock with a main loop run by the test.

#include "session/HostUSBCoordinator.hpp"

#include "CoordinatorTestSupport.hpp"
#include "core/DisplayCoordinateMapper.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "input/CGEventInjector.hpp"
#include "platform/events/fake/RecordingEventPoster.hpp"
#include "platform/events/x11/XTestPointerPoster.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "sim-ipad/SimIPad.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <xcb/xcb.h>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;
using protocol::DisplayMessage;
using protocol::MessageType;

// The X pointer as the server has it: root position and whether button 1 is down.
struct Pointer {
    std::int16_t x;
    std::int16_t y;
    bool button;
    friend bool operator==(const Pointer&, const Pointer&) = default;
    friend void PrintTo(const Pointer& p, std::ostream* out) {
        *out << "(" << p.x << ", " << p.y << (p.button ? ", down)" : ", up)");
    }
};

// A live session through fake-usbmuxd whose pen samples reach the tablet injector the test
// gives, on a mirrored display and viewport set up through the coordinator's fakes.
class PenEndToEndTest : public ::testing::Test {
protected:
    static constexpr const char* displayUUID = "MIRRORED-DISPLAY";
    // Inside the 1280x800 Xvfb screen, so the XTest pointer can reach every mapped point.
    static constexpr core::DisplayRect bounds{100, 50, 1000, 700};
    // The iPad shows the right half of the display, from a fifth of its height down.
    static constexpr core::DisplayRect viewport{0.5, 0.2, 0.5, 0.6};

    void TearDown() override {
        if (coordinator) {
            coordinator->shutdown();
            coordinator.reset();
        }
        if (ipad) {
            ipad->stop();
        }
        if (daemon) {
            daemon->stop();
        }
        if (!dir.empty()) {
            std::filesystem::remove_all(dir);
        }
    }

    // The real tablet injector over `eventPoster`; both outlive the coordinator.
    void startSession(std::unique_ptr<platform::events::CGEventPosting> eventPoster) {
        poster = std::move(eventPoster);
        tablet = std::make_unique<input::CGEventInjector>(input::CGEventInjector::defaultDeviceID,
                                                          *poster, [] { return 10.0; });
        char pattern[] = "/tmp/swc-XXXXXX";
        dir = ::mkdtemp(pattern);
        daemon = std::make_unique<fakeusbmuxd::FakeUSBMuxd>(dir + "/usbmuxd");
        // The screen the host assumes anyway: a size that changed the stream would start a
        // rebuild, which drops the geometry this test sets by hand.
        simipad::SimIPadOptions options;
        options.identity = protocol::DeviceIdentityPacket{"SIM-IPAD-0001", 2266, 1488};
        ipad = std::make_unique<simipad::SimIPad>(options);
        ipad->registerWith(*daemon, 3, "SIM-SERIAL");

        rig.usbmuxdSocketPath = daemon->socketPath();
        rig.provider = HostUSBCoordinator::defaultSessionProvider();
        rig.cgInjector = tablet.get();
        rig.displays.list = {{1, displayUUID, bounds, 2000, 1400, 2, true}};
        // Unsmoothed, so that every posted point is the mapped point itself.
        auto settings = rig.store.loadSettings();
        settings.displayMode = protocol::DisplayMode::mirror;
        settings.strokeSmoothing = 0;
        rig.store.saveSettings(settings);
        coordinator = rig.build();

        const transport::USBMuxDevice device{3, "SIM-SERIAL", "USB"};
        coordinator->recordAttachedDevice(device);
        coordinator->standbyLinkReady(device, std::make_shared<testing::RecordingStandbySocket>());
        coordinator->startSession();
        ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
        // The host may hold its end before the simulated iPad has taken the connection.
        ASSERT_TRUE(ipad->waitForConnected(1, std::chrono::seconds(30)));
        coordinator->activeMirrorViewport.set(viewport);
        coordinator->markGeometryReady(displayUUID, bounds);
    }

    bool pump(const std::function<bool()>& predicate) {
        return testing::pumpUntil([&] { loop.turn(); }, predicate);
    }

    // Sends one sample and waits until the coordinator has handed it to the injector.
    bool deliver(const protocol::PencilInputPacket& sample) {
        const auto before = coordinator->readRawTelemetry().penPackets;
        ipad->send(sample);
        return pump([&] { return coordinator->readRawTelemetry().penPackets == before + 1; });
    }

    // What the core's mapper gives for a normalized point of the iPad.
    static core::DisplayPoint mapped(float x, float y) {
        const core::DisplayCoordinateMapper mapper({displayUUID, bounds, 2.0}, viewport);
        return mapper.mapToDisplay(x, y);
    }

    struct Step {
        protocol::PencilEventType type;
        float x;
        float y;
    };
    // Hover in, a stroke across the viewport (one sample beyond its far corner) and up at a
    // point of its own, which the injector ignores for the last point of the stroke.
    static std::vector<Step> script() {
        using protocol::PencilEventType;
        return {
            {PencilEventType::hoverEnter, 0.3f, 0.3f}, {PencilEventType::hoverMove, 0.35f, 0.3f},
            {PencilEventType::down, 0.1f, 0.2f},       {PencilEventType::move, 0.4f, 0.5f},
            {PencilEventType::move, 0.75f, 0.25f},     {PencilEventType::move, 1.2f, 1.1f},
            {PencilEventType::up, 0.0f, 0.0f}};
    }
    // Where the sample of each step must land: the mapped point, except the up, which lands
    // where the stroke last was.
    static std::vector<core::DisplayPoint> expectedPoints() {
        std::vector<core::DisplayPoint> points;
        for (const auto& step : script()) {
            points.push_back(step.type == protocol::PencilEventType::up ? points.back()
                                                                        : mapped(step.x, step.y));
        }
        return points;
    }

    testing::RealTimeLoop loop;
    std::unique_ptr<testsupport::XvfbServer> server;
    std::unique_ptr<platform::events::CGEventPosting> poster;
    std::unique_ptr<input::CGEventInjector> tablet;
    testing::CoordinatorRig rig{loop.executor, platform::Clock::system()};
    std::string dir;
    std::unique_ptr<fakeusbmuxd::FakeUSBMuxd> daemon;
    std::unique_ptr<simipad::SimIPad> ipad;
    std::shared_ptr<HostUSBCoordinator> coordinator;
};

TEST_F(PenEndToEndTest, StrokesReachThePosterAtTheMappedPointsOfTheViewport) {
    auto recording = std::make_unique<platform::events::RecordingEventPoster>();
    auto& events = recording->events;
    startSession(std::move(recording));
    ASSERT_FALSE(HasFatalFailure());

    using Type = platform::events::PointerEvent::Type;
    const auto steps = script();
    const auto expected = expectedPoints();
    std::vector<std::vector<Type>> types;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto before = events.size();
        ASSERT_TRUE(
            deliver(simipad::SimIPad::pencilSample(steps[i].type, i + 1, steps[i].x, steps[i].y)));
        std::vector<Type> posted;
        for (auto e = events.begin() + static_cast<std::ptrdiff_t>(before); e != events.end();
             ++e) {
            posted.push_back(e->type);
            EXPECT_EQ(e->x, expected[i].x) << "step " << i;
            EXPECT_EQ(e->y, expected[i].y) << "step " << i;
            EXPECT_EQ(e->deviceID, input::CGEventInjector::defaultDeviceID);
        }
        types.push_back(posted);
    }
    EXPECT_EQ(types, (std::vector<std::vector<Type>>{{Type::proximity, Type::mouseMoved},
                                                     {Type::mouseMoved},
                                                     {Type::leftMouseDown},
                                                     {Type::leftMouseDragged},
                                                     {Type::leftMouseDragged},
                                                     {Type::leftMouseDragged},
                                                     {Type::leftMouseUp}}));
    // Beyond the viewport's corner: held at its edges, the right one the display's last point.
    EXPECT_EQ(expected[5].x, bounds.x + bounds.width - 1);
    EXPECT_EQ(expected[5].y, bounds.y + (viewport.y + viewport.height) * bounds.height);
    const auto& warps = static_cast<platform::events::RecordingEventPoster&>(*poster).warps;
    ASSERT_EQ(warps.size(), 1u);
    EXPECT_EQ(warps[0].x, expected[2].x);
    EXPECT_EQ(warps[0].y, expected[2].y);
    EXPECT_EQ(events[3].pressure, 0.5);
    EXPECT_EQ(events.back().pressure, 0);
}

TEST_F(PenEndToEndTest, StrokesMoveTheXTestPointerToTheMappedPoints) {
    server = std::make_unique<testsupport::XvfbServer>("1280x800x24");
    const auto x = std::make_shared<platform::events::x11::XConnection>(server->display());
    ASSERT_TRUE(x->hasXTest());
    startSession(std::make_unique<platform::events::x11::XTestPointerPoster>(x));
    ASSERT_FALSE(HasFatalFailure());

    // Asked on the poster's own connection, so the server has handled every motion before it.
    const auto pointer = [&] {
        auto* reply =
            xcb_query_pointer_reply(x->get(), xcb_query_pointer(x->get(), x->root()), nullptr);
        EXPECT_NE(reply, nullptr);
        if (reply == nullptr) {
            return Pointer{-1, -1, false};
        }
        const Pointer p{reply->root_x, reply->root_y, (reply->mask & XCB_BUTTON_MASK_1) != 0};
        std::free(reply);
        return p;
    };
    const auto steps = script();
    const auto expected = expectedPoints();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        ASSERT_TRUE(
            deliver(simipad::SimIPad::pencilSample(steps[i].type, i + 1, steps[i].x, steps[i].y)));
        const bool down = steps[i].type == protocol::PencilEventType::down ||
                          steps[i].type == protocol::PencilEventType::move;
        // XTest moves to the pixel that holds the point.
        EXPECT_EQ(pointer(), (Pointer{static_cast<std::int16_t>(std::floor(expected[i].x)),
                                      static_cast<std::int16_t>(std::floor(expected[i].y)), down}))
            << "step " << i;
    }
}

} // namespace
} // namespace slatewick::session
