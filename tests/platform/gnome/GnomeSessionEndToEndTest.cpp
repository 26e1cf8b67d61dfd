// The coordinator's session on the compositor from end to end, through fake-usbmuxd to the
// simulated iPad: extend mode's virtual monitor at the iPad's size, its PipeWire pictures encoded
// and decoded on the other side; and the iPad's pen, finger, chords and text arriving at a client
// through the real injectors and the desktop's posters.

#include "core/DisplayCoordinateMapper.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "input/CGEventInjector.hpp"
#include "input/KeyboardEventInjector.hpp"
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
#include "platform/events/gnome/GnomeEventPosters.hpp"
#include "platform/events/gnome/LayoutKeymap.hpp"
#include "platform/fake/LogCapture.hpp"
#include "platform/gnome/DisplayConfigState.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "platform/gnome/TestClient.hpp"
#include "session/CoordinatorTestSupport.hpp"
#include "session/HostUSBCoordinator.hpp"
#include "sim-ipad/SimIPad.hpp"
#include "support/TextClient.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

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

// Counts what the coordinator hands the real keyboard injector, so that a test knows when the
// keyboard stream, which posts on a thread of its own, has passed a packet on.
class CountingKeyboardInjector final : public input::KeyboardEventInjector {
public:
    using KeyboardEventInjector::KeyboardEventInjector;

    void handleShortcutCommand(std::uint16_t keyCode, core::ModifierMask modifiers,
                               std::uint8_t phase) override {
        KeyboardEventInjector::handleShortcutCommand(keyCode, modifiers, phase);
        ++shortcuts;
    }
    void handleCanvasGesture(const protocol::CanvasGesturePacket& gesture) override {
        KeyboardEventInjector::handleCanvasGesture(gesture);
        ++gestures;
    }
    void typeText(std::string_view text, const std::function<bool()>& shouldContinue) override {
        ++textsBegun;
        KeyboardEventInjector::typeText(text, shouldContinue);
        ++texts;
    }

    std::atomic<int> shortcuts{0};
    std::atomic<int> gestures{0};
    std::atomic<int> textsBegun{0};
    std::atomic<int> texts{0};
};

// A key line of the client: the event, the key symbol's name and the modifiers held (Shift 1,
// Control 4, Alt 8; lock keys and buttons left out).
struct KeyLine {
    std::string event;
    std::string name;
    int modifiers = 0;

    friend bool operator==(const KeyLine&, const KeyLine&) = default;
    friend std::ostream& operator<<(std::ostream& out, const KeyLine& k) {
        return out << k.event << ' ' << k.name << ' ' << k.modifiers;
    }
};

// The key lines among the client's lines from `from` on. The client repeats a press of a key
// held long enough (a loaded machine can make a short hold long): a repeat counts once.
std::vector<KeyLine> keyLines(const testsupport::PatternClient& client, std::size_t from) {
    std::vector<KeyLine> keys;
    for (std::size_t i = from; i < client.lines().size(); ++i) {
        std::istringstream in(client.lines()[i]);
        KeyLine key;
        int state = 0;
        in >> key.event >> key.name >> state;
        key.modifiers = state & 0xd;
        const bool repeat = !keys.empty() && key.event == "key-press" && keys.back() == key;
        if ((key.event == "key-press" || key.event == "key-release") && !repeat) {
            keys.push_back(key);
        }
    }
    return keys;
}

// What the log says was not typed: how many characters in all, and the code points it names
// ("U+4E16"), over however many lines the typing was reported in.
struct UntypedReport {
    std::size_t lines = 0;
    std::size_t characters = 0;
    std::vector<std::string> codePoints;
};

UntypedReport untypedReport(const platform::LogCapture& log, const std::string& layout) {
    const std::regex line("Could not type ([0-9]+) characters?: the keyboard layout \"(.*)\" has "
                          "no key for (.*) \\([0-9]+ since start\\)");
    const std::regex codePoint("U\\+[0-9A-F]{4,6}");
    UntypedReport report;
    for (const auto& message : log.messages()) {
        std::smatch m;
        if (!std::regex_match(message, m, line) || m[2] != layout) {
            continue;
        }
        ++report.lines;
        report.characters += std::stoul(m[1]);
        const std::string named = m[3];
        for (auto it = std::sregex_iterator(named.begin(), named.end(), codePoint);
             it != std::sregex_iterator(); ++it) {
            report.codePoints.push_back(it->str());
        }
    }
    return report;
}

// Shift from the iPad, down and up, until the window reports its release: the seat has a
// keyboard only from the first injected key on and the window takes it up a moment later (the
// posters pause after their first key for that, but a loaded machine can take longer).
bool shiftUntilSeen(const std::function<void(std::uint8_t phase)>& shift,
                    const std::function<bool()>& seen) {
    for (int attempt = 0; attempt < 5 && !::testing::Test::HasFatalFailure(); ++attempt) {
        shift(1);
        shift(2);
        if (seen()) {
            return true;
        }
    }
    return false;
}

std::string scratchDir() {
    char pattern[] = "/tmp/swc-XXXXXX";
    return ::mkdtemp(pattern);
}

// The screen the host assumes anyway: a size that changed the stream would start a rebuild,
// which drops the geometry the input fixtures set by hand.
simipad::SimIPadOptions ipadOptions() {
    simipad::SimIPadOptions options;
    options.identity = protocol::DeviceIdentityPacket{"SIM-IPAD-0001", 2266, 1488};
    return options;
}

// The coordinator's session with the simulated iPad, mirroring a monitor of the compositor
// with the test client fullscreen on it, and the real injectors over the desktop's posters: what
// the iPad sends arrives at the client as its input events.
class GnomeSessionInputTest : public ::testing::Test {
protected:
    static constexpr const char* uuid = "GNOME-VIRTUAL";
    static constexpr core::DisplayRect viewport{0, 0, 1, 1};

    GnomeSessionInputTest()
        : display_(backend_.create(1024, 768, 60, [] {})),
          rect_(display_->rect()), bounds_{static_cast<double>(rect_.x),
                                           static_cast<double>(rect_.y),
                                           static_cast<double>(rect_.width),
                                           static_cast<double>(rect_.height)},
          client_(static_cast<long>(rect_.x)), posters_(platform::events::makeEventPosters()),
          tablet_(input::CGEventInjector::defaultDeviceID, *posters_.pointer, [] { return 10.0; }),
          keyboard_(*posters_.keys), dir_(scratchDir()), daemon_(dir_ + "/usbmuxd"),
          ipad_(ipadOptions()), rig_(loop_.executor, platform::Clock::system()),
          mapper_({uuid, bounds_, 1.0}, viewport) {}

    void SetUp() override {
        ASSERT_TRUE(client_.waitForLine("fullscreen", 20s).has_value());
        ASSERT_TRUE(client_.waitUntilAtRest([&](double x, double y) {
            posters_.pointer->warp(bounds_.x + x, bounds_.y + y);
        })) << client_.transcript();
        ipad_.registerWith(daemon_, 3, "SIM-SERIAL");
        rig_.usbmuxdSocketPath = daemon_.socketPath();
        rig_.provider = HostUSBCoordinator::defaultSessionProvider();
        rig_.cgInjector = &tablet_;
        rig_.keyboardInjector = &keyboard_;
        rig_.displays.list = {
            {display_->displayID(), uuid, bounds_, rect_.width, rect_.height, 1, false}};
        auto settings = rig_.store.loadSettings();
        settings.displayMode = protocol::DisplayMode::mirror;
        settings.strokeSmoothing = 0;
        rig_.store.saveSettings(settings);
        coordinator_ = rig_.build();
        ASSERT_TRUE(startSession(*coordinator_, ipad_,
                                 [this](const std::function<bool()>& p) { return pump(p); }));
        coordinator_->activeMirrorViewport.set(viewport);
        coordinator_->markGeometryReady(uuid, bounds_);
    }

    void TearDown() override {
        if (coordinator_) {
            coordinator_->shutdown();
            coordinator_.reset();
        }
        ipad_.stop();
        daemon_.stop();
        std::filesystem::remove_all(dir_);
    }

    bool pump(const std::function<bool()>& predicate) {
        return testing::pumpUntil([&] { loop_.turn(); }, predicate);
    }

    struct Sample {
        protocol::PencilEventType type;
        float x;
        float y;
    };

    // Each sample once the coordinator has handled the one before.
    void sendSamples(std::initializer_list<Sample> samples, protocol::PencilToolType tool) {
        for (const auto& sample : samples) {
            const auto before = coordinator_->readRawTelemetry().penPackets;
            auto packet = simipad::SimIPad::pencilSample(sample.type, ++seq_, sample.x, sample.y);
            packet.toolType = tool;
            ipad_.send(packet);
            ASSERT_TRUE(
                pump([&] { return coordinator_->readRawTelemetry().penPackets == before + 1; }));
        }
    }

    // Whether a pointer line of the client ("button-press X Y 1", "motion X Y") lies at the
    // mapped point of (x, y), in the client's own coordinates (the monitor's origin is its
    // origin), up to the client's rounding.
    bool landsAt(const std::string& line, float x, float y) const {
        std::istringstream in(line);
        std::string word;
        double px = 0;
        double py = 0;
        in >> word >> px >> py;
        const auto p = mapper_.mapToDisplay(x, y);
        return std::abs(px - (p.x - bounds_.x)) <= 1 && std::abs(py - (p.y - bounds_.y)) <= 1;
    }
    // The next line of the event ("button-press", "button-release"), which must be of the left
    // button at the mapped point of (x, y); the modifiers held with it (Shift 1, Control 4, Alt 8).
    int expectLeftButton(const std::string& event, float x, float y) {
        const auto line = client_.waitForLine(event, 10s);
        EXPECT_TRUE(line.has_value()) << client_.transcript();
        if (!line) {
            return -1;
        }
        std::istringstream in(*line);
        std::string word;
        double px = 0;
        double py = 0;
        int button = 0;
        int state = 0;
        in >> word >> px >> py >> button >> state;
        EXPECT_TRUE(button == 1 && landsAt(*line, x, y)) << *line;
        return state & 0xd;
    }

    // Once the coordinator has handled it.
    void sendShortcut(std::uint16_t keyCode, core::ModifierMask modifiers, std::uint8_t phase) {
        const int before = keyboard_.shortcuts;
        ipad_.send(protocol::ShortcutCommandPacket{keyCode, modifiers.rawValue(), phase});
        ASSERT_TRUE(pump([&] { return keyboard_.shortcuts == before + 1; }));
    }

    // Part of what comes before the client has the keyboard may arrive: after the Shifts, a key
    // that no test looks for, behind which keys come in order, so that the tests see none of
    // the Shifts.
    bool keyboardReachesTheClient() {
        if (!shiftUntilSeen(
                [&](std::uint8_t phase) {
                    sendShortcut(input::KeyboardEventInjector::noKey, core::ModifierMask::shift(),
                                 phase);
                },
                [&] { return client_.waitForLine("key-release Shift_L", 6s).has_value(); })) {
            return false;
        }
        constexpr std::uint16_t macZ = 6;
        sendShortcut(macZ, {}, 0);
        return client_.waitForLine("key-release z", 10s).has_value();
    }

    platform::display::GnomeVirtualDisplayBackend backend_{platform::gnome::MutterBus::shared()};
    std::unique_ptr<platform::display::VirtualDisplay> display_;
    platform::display::VirtualDisplayRect rect_;
    core::DisplayRect bounds_;
    testsupport::PatternClient client_;
    platform::events::EventPosters posters_;
    input::CGEventInjector tablet_;
    CountingKeyboardInjector keyboard_;
    std::string dir_;
    fakeusbmuxd::FakeUSBMuxd daemon_;
    simipad::SimIPad ipad_;
    testing::RealTimeLoop loop_;
    testing::CoordinatorRig rig_;
    const core::DisplayCoordinateMapper mapper_;
    std::shared_ptr<HostUSBCoordinator> coordinator_;
    std::uint64_t seq_ = 0;
};

// A pen stroke from the simulated iPad, through the coordinator and the real tablet injector,
// arrives at the client on the monitor as a left-button drag at the mapped points.
TEST_F(GnomeSessionInputTest, APenStrokeFromTheIPadArrivesAtTheClient) {
    using protocol::PencilEventType;
    ASSERT_NO_FATAL_FAILURE(sendSamples({{PencilEventType::hoverEnter, 0.2f, 0.2f},
                                         {PencilEventType::down, 0.25f, 0.25f},
                                         {PencilEventType::move, 0.4f, 0.5f},
                                         {PencilEventType::move, 0.5f, 0.75f},
                                         {PencilEventType::up, 0.5f, 0.75f}},
                                        protocol::PencilToolType::pen));
    EXPECT_EQ(expectLeftButton("button-press", 0.25f, 0.25f), 0);
    EXPECT_EQ(expectLeftButton("button-release", 0.5f, 0.75f), 0);
}

// A finger stroke comes as plain left-mouse events: a press where the finger went down, the
// drag's moves, and a release where it last was, with no hover before it.
TEST_F(GnomeSessionInputTest, AFingerStrokeFromTheIPadArrivesAsAPressMotionAndRelease) {
    using protocol::PencilEventType;
    ASSERT_NO_FATAL_FAILURE(sendSamples({{PencilEventType::down, 0.3f, 0.3f},
                                         {PencilEventType::move, 0.45f, 0.5f},
                                         {PencilEventType::move, 0.6f, 0.7f},
                                         // The finger's last place counts, not where the up
                                         // says it lifted.
                                         {PencilEventType::up, 0.9f, 0.1f}},
                                        protocol::PencilToolType::finger));
    EXPECT_EQ(expectLeftButton("button-press", 0.3f, 0.3f), 0);
    const auto afterPress = client_.lines().size();
    EXPECT_EQ(expectLeftButton("button-release", 0.6f, 0.7f), 0);
    // Moves still queued merge into the newest, so the first may not show; every motion lies on
    // the stroke and the last is where the finger ended.
    std::vector<std::string> motions;
    for (std::size_t i = afterPress; i < client_.lines().size(); ++i) {
        if (client_.lines()[i].rfind("motion", 0) == 0) {
            motions.push_back(client_.lines()[i]);
        }
    }
    ASSERT_FALSE(motions.empty()) << client_.transcript();
    for (const auto& motion : motions) {
        EXPECT_TRUE(landsAt(motion, 0.3f, 0.3f) || landsAt(motion, 0.45f, 0.5f) ||
                    landsAt(motion, 0.6f, 0.7f))
            << motion;
    }
    EXPECT_TRUE(landsAt(motions.back(), 0.6f, 0.7f)) << motions.back();
}

// A modifier the iPad holds is on the pen's clicks until the iPad lets go of it (Command as
// Control), as drawing programs that change tools with a held key expect.
TEST_F(GnomeSessionInputTest, AModifierHeldFromTheIPadIsOnThePensClicksUntilReleased) {
    ASSERT_TRUE(keyboardReachesTheClient()) << client_.transcript();
    constexpr int control = 4;
    using protocol::PencilEventType;
    const auto click = [&](float x, float y) {
        sendSamples({{PencilEventType::down, x, y}, {PencilEventType::up, x, y}},
                    protocol::PencilToolType::pen);
    };
    const auto command = core::ModifierMask::command();
    ASSERT_NO_FATAL_FAILURE(sendShortcut(input::KeyboardEventInjector::noKey, command, 1));
    ASSERT_TRUE(client_.waitForLine("key-press Control_L", 10s)) << client_.transcript();
    ASSERT_NO_FATAL_FAILURE(click(0.4f, 0.4f));
    EXPECT_EQ(expectLeftButton("button-press", 0.4f, 0.4f), control);
    EXPECT_EQ(expectLeftButton("button-release", 0.4f, 0.4f), control);
    ASSERT_NO_FATAL_FAILURE(sendShortcut(input::KeyboardEventInjector::noKey, command, 2));
    ASSERT_TRUE(client_.waitForLine("key-release Control_L", 10s)) << client_.transcript();
    ASSERT_NO_FATAL_FAILURE(click(0.6f, 0.6f));
    EXPECT_EQ(expectLeftButton("button-press", 0.6f, 0.6f), 0);
    EXPECT_EQ(expectLeftButton("button-release", 0.6f, 0.6f), 0);
}

// Chords from the iPad arrive with their modifiers pressed before the key and let go after it,
// Command as Control; nothing stays held. The window has the keyboard because the compositor
// focused it, not because anything clicked it.
TEST_F(GnomeSessionInputTest, ChordsFromTheIPadArriveWithTheirModifiers) {
    ASSERT_TRUE(keyboardReachesTheClient()) << client_.transcript();
    EXPECT_NE(std::find(client_.lines().begin(), client_.lines().end(), "focus-in"),
              client_.lines().end())
        << client_.transcript();
    using M = core::ModifierMask;
    constexpr int shift = 1;
    constexpr int control = 4;
    constexpr int alt = 8;
    const struct {
        const char* what;
        std::uint16_t macKey;
        M modifiers;
        bool held; // down, then up; else a tap
        const char* last;
        std::vector<KeyLine> expected;
    } chords[] = {
        {"Command+Shift+K tapped",
         40,
         {M::command(), M::shift()},
         false,
         "key-release Shift_L",
         {{"key-press", "Control_L", 0},
          {"key-press", "Shift_L", control},
          {"key-press", "K", control | shift},
          {"key-release", "K", control | shift},
          {"key-release", "Control_L", control | shift},
          {"key-release", "Shift_L", shift}}},
        // The key goes up after the chord's own modifier: that up no longer carries it.
        {"Option+A held",
         0,
         {M::option()},
         true,
         "key-release a",
         {{"key-press", "Alt_L", 0},
          {"key-press", "a", alt},
          {"key-release", "Alt_L", alt},
          {"key-release", "a", 0}}},
    };
    for (const auto& chord : chords) {
        SCOPED_TRACE(chord.what);
        const auto mark = client_.lines().size();
        if (chord.held) {
            ASSERT_NO_FATAL_FAILURE(sendShortcut(chord.macKey, chord.modifiers, 1));
            ASSERT_NO_FATAL_FAILURE(sendShortcut(chord.macKey, chord.modifiers, 2));
        } else {
            ASSERT_NO_FATAL_FAILURE(sendShortcut(chord.macKey, chord.modifiers, 0));
        }
        ASSERT_TRUE(client_.waitForLine(chord.last, 10s).has_value()) << client_.transcript();
        EXPECT_EQ(keyLines(client_, mark), chord.expected) << client_.transcript();
    }
    EXPECT_TRUE(keyboard_.activeHeldModifiers().isEmpty());
}

// A two-finger pan scrolls the client the way the fingers went (fingers moving down show what is
// above), and a pinch zooms it with Control and the plus or minus key, a tap per step.
TEST_F(GnomeSessionInputTest, CanvasGesturesFromTheIPadScrollAndZoomTheClient) {
    ASSERT_TRUE(keyboardReachesTheClient()) << client_.transcript();
    const auto gesture = [&](std::uint8_t kind, float dx, float dy, float scale,
                             std::uint8_t phase) {
        const int before = keyboard_.gestures;
        ipad_.send(protocol::CanvasGesturePacket{kind, dx, dy, scale, phase});
        ASSERT_TRUE(pump([&] { return keyboard_.gestures == before + 1; }));
    };
    const struct {
        float dx;
        float dy;
        int signX; // of the client's delta: positive scrolls right
        int signY; // positive scrolls down
    } pans[] = {{0, 30, 0, -1}, {0, -30, 0, 1}, {40, 0, -1, 0}, {-40, 0, 1, 0}};
    const auto sign = [](double v) {
        return v > 0 ? 1 : v < 0 ? -1 : 0;
    };
    for (const auto& pan : pans) {
        SCOPED_TRACE(fmt::format("pan {} {}", pan.dx, pan.dy));
        ASSERT_NO_FATAL_FAILURE(gesture(0, pan.dx, pan.dy, 1, 1));
        const auto line = client_.waitForLine("scroll", 10s);
        ASSERT_TRUE(line.has_value()) << client_.transcript();
        std::istringstream in(*line);
        std::string word;
        double x = 0;
        double y = 0;
        in >> word >> x >> y;
        EXPECT_EQ(word, "scroll") << *line;
        EXPECT_EQ(sign(x), pan.signX) << *line;
        EXPECT_EQ(sign(y), pan.signY) << *line;
    }
    // e^0.2 is two steps of 0.08 in the logarithm of the scale, and e^-0.2 two the other way.
    const struct {
        float scale;
        const char* key;
    } pinches[] = {{std::exp(0.2f), "equal"}, {std::exp(-0.2f), "minus"}};
    constexpr int control = 4;
    for (const auto& pinch : pinches) {
        SCOPED_TRACE(pinch.key);
        const auto mark = client_.lines().size();
        ASSERT_NO_FATAL_FAILURE(gesture(1, 0, 0, 1, 0));
        ASSERT_NO_FATAL_FAILURE(gesture(1, 0, 0, pinch.scale, 1));
        ASSERT_TRUE(client_.waitForLine("key-release Control_L", 10s)) << client_.transcript();
        EXPECT_EQ(keyLines(client_, mark),
                  (std::vector<KeyLine>{{"key-press", "Control_L", 0},
                                        {"key-press", pinch.key, control},
                                        {"key-release", pinch.key, control},
                                        {"key-press", pinch.key, control},
                                        {"key-release", pinch.key, control},
                                        {"key-release", "Control_L", control}}))
            << client_.transcript();
    }
}

// Text from the iPad arrives as the characters the desktop's layout has, in order, and the ones
// it lacks are named in the log and counted by the poster, not dropped without a word.
TEST_F(GnomeSessionInputTest, TextArrivesAndWhatTheLayoutCannotTypeIsReported) {
    ASSERT_TRUE(keyboardReachesTheClient()) << client_.transcript();
    auto* keys = dynamic_cast<platform::events::gnome::GnomeKeyPoster*>(posters_.keys.get());
    ASSERT_NE(keys, nullptr);
    platform::LogCapture log;
    const auto mark = client_.lines().size();
    // A CJK character and an emoji, which no key of a Latin layout types.
    ipad_.send(protocol::TextInputPacket{"Hi \xe4\xb8\x96!\xf0\x9f\x98\x80 ok"});
    ASSERT_TRUE(pump([&] { return keyboard_.texts == 1; }));
    ASSERT_TRUE(client_.waitForLine("key-release k", 10s).has_value()) << client_.transcript();
    std::vector<std::string> typed;
    for (const auto& key : keyLines(client_, mark)) {
        // The compositor presses Shift itself for the symbols on its second level.
        if (key.event == "key-press" && key.name != "Shift_L") {
            typed.push_back(key.name);
        }
    }
    EXPECT_EQ(typed, (std::vector<std::string>{"H", "i", "space", "exclam", "space", "o", "k"}))
        << client_.transcript();
    EXPECT_EQ(keys->untypedCount(), 2u);
    const auto report =
        untypedReport(log, platform::events::gnome::LayoutKeymap::ofDesktop().name());
    EXPECT_GE(report.lines, 1u);
    EXPECT_EQ(report.characters, 2u);
    EXPECT_EQ(report.codePoints, (std::vector<std::string>{"U+4E16", "U+1F600"}))
        << fmt::format("{}", fmt::join(log.messages(), "\n"));
}

// Typing that the coordinator stops (here because another application came to the front) stops
// at the client too: the keys of the rest of the text are not left queued for the compositor.
TEST_F(GnomeSessionInputTest, TypingTheCoordinatorStopsGoesNoFurther) {
    ASSERT_TRUE(keyboardReachesTheClient()) << client_.transcript();
    const auto mark = client_.lines().size();
    const std::size_t length = 400;
    ipad_.send(protocol::TextInputPacket{std::string(length, 'a')});
    ASSERT_TRUE(pump([&] { return keyboard_.textsBegun == 1; }));
    ASSERT_TRUE(client_.waitForLine("key-press a", 10s).has_value()) << client_.transcript();
    rig_.monitor.onActiveAppChanged({"com.example.other", "Other", std::nullopt});
    ASSERT_TRUE(pump([&] { return keyboard_.texts == 1; }));
    // Keys come in order, so once a key sent now has arrived, so has all of the text that will.
    constexpr std::uint16_t macB = 11;
    ASSERT_NO_FATAL_FAILURE(sendShortcut(macB, {}, 0));
    ASSERT_TRUE(client_.waitForLine("key-release b", 60s).has_value()) << client_.transcript();
    std::size_t typed = 0;
    for (const auto& key : keyLines(client_, mark)) {
        typed += key == KeyLine{"key-press", "a", 0} ? 1 : 0;
    }
    EXPECT_GE(typed, 1u);
    EXPECT_LT(typed, length);
}

// The coordinator's session mirroring the compositor's own monitor (not a virtual display of
// ours): the capture records it through a session of its own, as mirror mode does, and the GTK
// test window is fullscreen on it. Whatever the iPad sends must reach the window through the
// capture's session.
class GnomeMirrorSessionTest : public ::testing::Test {
protected:
    static constexpr const char* uuid = "GNOME-MONITOR";

    GnomeMirrorSessionTest()
        : posters_(platform::events::makeEventPosters()),
          tablet_(input::CGEventInjector::defaultDeviceID, *posters_.pointer, [] { return 10.0; }),
          keyboard_(*posters_.keys), dir_(scratchDir()), daemon_(dir_ + "/usbmuxd"),
          ipad_(ipadOptions()), rig_(loop_.executor, platform::Clock::system()) {}

    void SetUp() override {
        const auto state = platform::gnome::readDisplayConfigState(*bus_);
        ASSERT_FALSE(state.logicalMonitors.empty());
        const auto& logical = state.logicalMonitors.front();
        ASSERT_FALSE(logical.connectors.empty());
        const auto* monitor = state.monitor(logical.connectors.front());
        ASSERT_NE(monitor, nullptr);
        bounds_ = {static_cast<double>(logical.x), static_cast<double>(logical.y),
                   static_cast<double>(monitor->pixelWidth) / logical.scale,
                   static_cast<double>(monitor->pixelHeight) / logical.scale};

        // The mirror capture of that monitor, as a rebuild in mirror mode starts it.
        capture_ = platform::capture::makeCaptureBackend();
        ASSERT_NE(capture_, nullptr);
        platform::capture::StreamSettings settings;
        settings.display = {bounds_.x, bounds_.y, bounds_.width, bounds_.height};
        settings.source = settings.display;
        settings.width = 640;
        settings.height = 400;
        settings.frameRate = 30;
        settings.showsCursor = false;
        platform::capture::StreamCallbacks callbacks;
        callbacks.onStarted = [this](std::optional<std::string> error) {
            const std::lock_guard lock(captureLock_);
            captureStarted_ = std::move(error);
        };
        callbacks.onFrame = [](const platform::PixelBuffer&, bool) {
        };
        callbacks.onStop = [](std::string) {
        };
        stream_ = capture_->startStream(settings, std::move(callbacks));
        ASSERT_TRUE(pump([&] {
            const std::lock_guard lock(captureLock_);
            return captureStarted_.has_value();
        }));
        {
            const std::lock_guard lock(captureLock_);
            ASSERT_EQ(*captureStarted_, std::nullopt) << captureStarted_->value_or("");
        }

        testsupport::TextClient::Options options;
        options.fullscreenAreaX = static_cast<long>(bounds_.x);
        client_ = std::make_unique<testsupport::TextClient>(options);
        // Not "ready": the seat has no keyboard, and so the window no focus, before the first
        // key is injected.
        ASSERT_TRUE(client_->waitForLine("fullscreen", 20s)) << client_->transcript();

        ipad_.registerWith(daemon_, 3, "SIM-SERIAL");
        rig_.usbmuxdSocketPath = daemon_.socketPath();
        rig_.provider = HostUSBCoordinator::defaultSessionProvider();
        rig_.cgInjector = &tablet_;
        rig_.keyboardInjector = &keyboard_;
        rig_.displays.list = {{platform::gnome::mutterDisplayID(logical.connectors.front()), uuid,
                               bounds_, static_cast<std::int64_t>(bounds_.width),
                               static_cast<std::int64_t>(bounds_.height), 1, true}};
        auto stored = rig_.store.loadSettings();
        stored.displayMode = protocol::DisplayMode::mirror;
        stored.strokeSmoothing = 0;
        rig_.store.saveSettings(stored);
        coordinator_ = rig_.build();
        ASSERT_TRUE(startSession(*coordinator_, ipad_,
                                 [this](const std::function<bool()>& p) { return pump(p); }));
        coordinator_->activeMirrorViewport.set({0, 0, 1, 1});
        coordinator_->markGeometryReady(uuid, bounds_);
    }

    void TearDown() override {
        if (coordinator_) {
            coordinator_->shutdown();
            coordinator_.reset();
        }
        client_.reset();
        stream_.reset();
        ipad_.stop();
        daemon_.stop();
        std::filesystem::remove_all(dir_);
    }

    bool pump(const std::function<bool()>& predicate) {
        return testing::pumpUntil([&] { loop_.turn(); }, predicate);
    }

    // Once the coordinator has handled it.
    void sendPen(protocol::PencilEventType type, float x, float y) {
        const auto before = coordinator_->readRawTelemetry().penPackets;
        ipad_.send(simipad::SimIPad::pencilSample(type, ++seq_, x, y));
        ASSERT_TRUE(
            pump([&] { return coordinator_->readRawTelemetry().penPackets == before + 1; }));
    }

    // Once the coordinator has handed it to the keyboard.
    void sendShortcut(std::uint16_t keyCode, core::ModifierMask modifiers, std::uint8_t phase) {
        const int before = keyboard_.shortcuts;
        ipad_.send(protocol::ShortcutCommandPacket{keyCode, modifiers.rawValue(), phase});
        ASSERT_TRUE(pump([&] { return keyboard_.shortcuts == before + 1; }));
    }

    // So that no character of a test is lost.
    bool keyboardReachesTheWindow() {
        return shiftUntilSeen(
            [&](std::uint8_t phase) {
                sendShortcut(input::KeyboardEventInjector::noKey, core::ModifierMask::shift(),
                             phase);
            },
            [&] { return client_->waitForLine("key-release Shift_L", 6s).has_value(); });
    }

    // The pointer likewise: a hover at the centre until the window sees it move.
    bool pointerReachesTheWindow() {
        for (int attempt = 0; attempt < 5 && !HasFatalFailure(); ++attempt) {
            sendPen(protocol::PencilEventType::hoverMove, 0.5f, 0.5f);
            sendPen(protocol::PencilEventType::hoverMove, 0.25f, 0.25f);
            if (client_->waitForLine("motion", 6s)) {
                return true;
            }
        }
        return false;
    }

    // The pixel of the next line of the event ("button-press X Y ...").
    std::optional<std::pair<long, long>> nextPixel(const std::string& event) {
        const auto line = client_->waitForLine(event, 10s);
        if (!line) {
            return std::nullopt;
        }
        std::istringstream in(*line);
        std::string word;
        long x = 0;
        long y = 0;
        in >> word >> x >> y;
        return std::pair{x, y};
    }

    const std::shared_ptr<platform::gnome::MutterBus> bus_ = platform::gnome::MutterBus::shared();
    platform::events::EventPosters posters_;
    input::CGEventInjector tablet_;
    CountingKeyboardInjector keyboard_;
    std::string dir_;
    fakeusbmuxd::FakeUSBMuxd daemon_;
    simipad::SimIPad ipad_;
    testing::RealTimeLoop loop_;
    testing::CoordinatorRig rig_;
    core::DisplayRect bounds_;
    std::unique_ptr<platform::capture::CaptureBackend> capture_;
    std::unique_ptr<platform::capture::CaptureStream> stream_;
    std::mutex captureLock_;
    std::optional<std::optional<std::string>> captureStarted_;
    std::unique_ptr<testsupport::TextClient> client_;
    std::shared_ptr<HostUSBCoordinator> coordinator_;
    std::uint64_t seq_ = 0;
};

// The iPad's corners and centre land on the monitor's corner pixels and its centre, exactly.
TEST_F(GnomeMirrorSessionTest, PenPressesAtTheCornersAndCentreLandOnTheirPixels) {
    ASSERT_TRUE(pointerReachesTheWindow()) << client_->transcript();
    using protocol::PencilEventType;
    const long right = static_cast<long>(bounds_.width) - 1;
    const long bottom = static_cast<long>(bounds_.height) - 1;
    const struct {
        float x;
        float y;
        long px;
        long py;
    } points[] = {
        {0.5f, 0.5f, static_cast<long>(bounds_.width / 2), static_cast<long>(bounds_.height / 2)},
        {0, 0, 0, 0},
        {1, 0, right, 0},
        {0, 1, 0, bottom},
        {1, 1, right, bottom}};
    for (const auto& p : points) {
        SCOPED_TRACE(fmt::format("({}, {})", p.x, p.y));
        ASSERT_NO_FATAL_FAILURE(sendPen(PencilEventType::down, p.x, p.y));
        ASSERT_NO_FATAL_FAILURE(sendPen(PencilEventType::up, p.x, p.y));
        const auto press = nextPixel("button-press");
        ASSERT_TRUE(press.has_value()) << client_->transcript();
        EXPECT_EQ(*press, std::pair(p.px, p.py));
        const auto release = nextPixel("button-release");
        ASSERT_TRUE(release.has_value()) << client_->transcript();
        EXPECT_EQ(*release, std::pair(p.px, p.py));
    }
}

// About a thousand characters of every kind arrive at the window whole and in order, and the key
// the iPad sent after them comes after the last one. The layout of the compositor (English, US)
// has no key for the accented letters, the euro sign, the CJK characters and the emoji: those
// alone are missing, and the log names every one of them.
TEST_F(GnomeMirrorSessionTest, TextArrivesInOrderAndTheKeySentAfterItComesAfterIt) {
    const auto layout = platform::events::gnome::LayoutKeymap::ofDesktop();
    ASSERT_EQ(layout.name(), "English (US)") << "the expected text below is that layout's";
    ASSERT_TRUE(keyboardReachesTheWindow()) << client_->transcript();
    ASSERT_TRUE(client_->clear());
    platform::LogCapture log;
    struct Piece {
        std::string text;
        bool typable;
    };
    const std::vector<Piece> pieces{
        {"Hello, World! 0123456789 ~`@#$%^&*()_+-=[]{}|;:'\",.<>/?\\ ", true},
        {"caf", true},
        {"\xc3\xa9", false}, // é
        {" na", true},
        {"i\xcc\x88", false}, // i with a combining diaeresis: one character
        {"ve \t\xe2\x82\xac"
         "5\n",
         true},                              // the layout has € on its third level
        {"\xe4\xb8\x96\xe7\x95\x8c", false}, // 世界, counted as two
        {" ", true},
        {"\xf0\x9f\x98\x80", false}, // 😀
        {" end.\n", true},
    };
    std::string sent;
    std::string expected;
    std::size_t untypable = 0;
    while (sent.size() < 1000) {
        for (const auto& piece : pieces) {
            sent += piece.text;
            if (piece.typable) {
                expected += piece.text;
            } else {
                untypable += piece.text == "\xe4\xb8\x96\xe7\x95\x8c" ? 2 : 1;
            }
        }
    }
    const auto started = std::chrono::steady_clock::now();
    ipad_.send(protocol::TextInputPacket{sent});
    constexpr std::uint16_t macZ = 6;
    ipad_.send(protocol::ShortcutCommandPacket{macZ, 0, 0});
    // Both wait in the keyboard stream, the key behind the text being typed.
    ASSERT_TRUE(pump([&] { return coordinator_->keyboardStream().waitingItems() == 2; }));
    EXPECT_EQ(client_->waitForText(expected + "z", 60s), expected + "z");
    std::printf("%zu characters typed in %.1f s\n", expected.size() + 1,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    const auto report = untypedReport(log, layout.name());
    EXPECT_EQ(report.characters, untypable);
}

// Ten megabytes of text sent far faster than the compositor can type them: what waits stays
// within its bound, the refusal is logged once for the flood, and the session goes on.
TEST_F(GnomeMirrorSessionTest, ATextFloodIsRefusedPastTheBoundAndTheSessionGoesOn) {
    platform::LogCapture log;
    const auto session = coordinator_->activeClient();
    const std::string text(input::KeyboardEventInjector::maxTextBytes, 'a');
    std::size_t maxWaiting = 0;
    // Sent from a thread of its own while the main loop runs, as the iPad's messages come, at
    // 25 MB a second: the pace of the test's main loop, which polls, not of typing, which is
    // some ten thousand times slower. (Faster than the main loop takes them, the transport's own
    // bound would end the session.)
    std::atomic<bool> sent{false};
    std::thread sender([&] {
        try {
            for (int i = 0; i < 40; ++i) {
                ipad_.send(protocol::TextInputPacket{text});
                std::this_thread::sleep_for(10ms);
            }
        } catch (const std::exception&) {
        }
        sent = true;
    });
    const bool refused = pump([&] {
        maxWaiting = std::max(maxWaiting, coordinator_->keyboardStream().waitingTextBytes());
        return sent && coordinator_->keyboardStream().refusedTexts() >= 36;
    });
    sender.join();
    ASSERT_TRUE(refused) << coordinator_->keyboardStream().refusedTexts() << " refused; "
                         << fmt::format("{}", fmt::join(log.messages(), "\n"));
    EXPECT_LE(maxWaiting, KeyboardStream::maxWaitingBytes);
    EXPECT_EQ(log.count("faster than it can be typed"), 1u);
    // The session answers as before and the window is being typed into.
    ipad_.sendPing(7, 7);
    EXPECT_TRUE(ipad_.waitForMessage(
        [](const protocol::DisplayMessage& m) {
            const auto* pong = m.getIf<protocol::PongPacket>();
            return pong != nullptr && pong->seq == 7;
        },
        10s));
    EXPECT_EQ(coordinator_->activeClient(), session);
    EXPECT_TRUE(coordinator_->isSessionActive());
    EXPECT_TRUE(client_->waitForLine("key-press a", 10s)) << client_->transcript();
}

} // namespace
} // namespace slatewick::session
