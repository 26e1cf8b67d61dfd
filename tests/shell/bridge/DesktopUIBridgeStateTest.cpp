// What the bridge pushes to the page: the state documents, when they are sent, the telemetry
// ticks and the services that answer outside the page.

#include "BridgeTestSupport.hpp"

#include "protocol/json/JsonWriter.hpp"

#include <gtest/gtest.h>

namespace slatewick::shell {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using session::HostSettings;
using testing::BridgeTest;

// These tests drive the bridge from both ends: they change the coordinator, the rig or the
// window's visibility, or post a message as the page would, and then read the events recorded by
// the view. Queued work runs when a test pumps the executor, and delayed work when it advances the
// executor's clock, so the timing cases need exact steps and no real waiting.
class StateTest : public BridgeTest {
protected:
    // The bridge exists before a test body starts, so whatever a test changes on the coordinator
    // reaches a bridge that is already listening.
    StateTest() { makeBridge(); }

    // Events sent by the change, once its notifications have run.
    std::vector<std::string> eventsAfter(const std::function<void()>& change) {
        // Clearing first keeps earlier events out of the result. Draining the queue does not move
        // the clock, so an event held back by a delay is not in the list; tests of delayed events
        // advance the clock themselves.
        view->scripts.clear();
        change();
        executor.runUntilIdle();
        return view->eventNames();
    }
};

// Fills the state with values that can be told apart, asks for a snapshot the way the page does
// and compares the whole document. A key that is added, lost or renamed fails here, so the golden
// text has to change together with the bridge.
TEST_F(StateTest, TheSnapshotOfAKnownStateIsTheGoldenDocument) {
    // A copy is edited and stored in one go further down, so the coordinator never holds a
    // half-changed set of settings.
    auto s = coordinator->settings.get();
    s.displayMode = protocol::DisplayMode::extend;
    s.displayPreferences = {protocol::ExtendOrientation::portrait, protocol::MirrorFitMode::fill};
    s.qualityMode = protocol::QualityMode::highDetail;
    s.colorProfile = protocol::ColorProfile::sRGB;
    s.hideCursorWhileDrawing = true;
    s.pressurePreset = core::PressureCurvePreset::custom;
    s.customPressurePoints = {{0, 0}, {0.5, 0.25}, {1, 1}};
    s.strokeSmoothing = 0.25;
    s.linePreviewEnabled = false;
    s.linePreviewColor = protocol::LinePreviewColorPreset::coral;
    s.linePreviewWidthPt = 3.5;
    s.linePreviewFadeMs = 120;
    s.autoStartSession = true;
    // With no scenarios left, the document shows an empty list beside the double tap and squeeze
    // actions, which keep their defaults.
    s.pencilShortcuts.scenarios.clear();
    auto& w = s.workspaceConfig;
    // The application listed in this profile is the one made active below, which is what gives
    // "matchedProfileID": "paint". The application list itself is not part of the profile sent to
    // the page. The second key holds the largest 16-bit code and a mask with all 32 bits set,
    // which must arrive as 4294967295 and not as a negative number.
    w.profiles = {core::ShortcutProfile(
        "paint", "Paint", {"org.example.paint"},
        {core::QuickKeyAction{"u", "Undo", "arrow.uturn.backward", 6, core::ModifierMask(3)},
         core::QuickKeyAction{"x", "", "", 65535, core::ModifierMask(0xFFFFFFFF)}})};
    // The page is sent a plain word for a gesture. A custom shortcut has none, so this binding is
    // expected as "disabled", while the sidebar toggle keeps its own name.
    w.magicGestures.twoFingerTap =
        core::MagicGestureBinding::customShortcut(6, core::ModifierMask::command(), "Undo");
    w.magicGestures.threeFingerTap = core::MagicGestureBinding::toggleSidebar();
    // Holding two modifiers at once also reads "disabled"; the single control key of the next
    // binding reads "control".
    w.magicGestures.oneFingerHoldPencil = core::FingerHoldAction::holdModifier(
        core::ModifierMask{core::ModifierMask::command(), core::ModifierMask::shift()});
    w.magicGestures.twoFingerHoldPencil =
        core::FingerHoldAction::holdModifier(core::ModifierMask::control());
    w.magicGestures.twoFingerPanZoomEnabled = false;
    w.sidebarButtonStyle = core::SidebarButtonStyle::textOnly;
    w.sidebarVisibility.showQuickKeys = false;
    w.showPerformanceOverlay = true;
    coordinator->settings.set(s);
    // The code becomes "mirror_fallback" in the document, and the severity "warning" is derived
    // from the code, since none is given here.
    coordinator->sessionIssue.set(
        session::SessionIssue{session::SessionIssue::Code::mirrorFallback, "Mirroring instead"});
    coordinator->statusNote.set("Ready");
    // The model is sent twice: unchanged as the device model, and with " · USB-C" added as the
    // device name.
    coordinator->connectedDeviceModelName.set("iPad Pro 13-inch (M4)");
    coordinator->attachedDevices.set({transport::USBMuxDevice{7, "SERIAL-7", "USB"}});
    coordinator->activeAppBundleID.set("org.example.paint");
    // A view of 0.1 by 0.2 would mean a zoom of 10 or 5, but the document says 4, the same as for
    // a 0.25 view in the viewport test: the factor has a ceiling.
    coordinator->activeMirrorViewport.set({0, 0, 0.1, 0.2});
    // The applied rate of 50 differs from the requested 65, so the document shows that the active
    // rate follows the applied one when there is one.
    rig.encoder->setAppliedBitrate(50);
    auto side = session::testing::CoordinatorRig::mainDisplay();
    side.uuid = "SIDE";
    side.isMain = false;
    side.pixelWidth = 2266;
    side.pixelHeight = 1488;
    // The list grows without a call to noteDisplayListChanged, so the snapshot has to pick up the
    // second display by itself.
    rig.displays.list.push_back(side);
    // Assigned directly and not through changeState, so no update event is sent and the value can
    // reach the page only in the snapshot.
    updates.state = {{"status", "available"}, {"availableVersion", "2.0"}};
    // Lets the notifications of the changes above run now. Left in the queue, they could send
    // events of their own after the view is cleared.
    executor.runUntilIdle();

    view->scripts.clear();
    post(R"({"action":"ready"})");
    // Stops the test here if nothing was sent, because front() on an empty list is undefined. The
    // executor is not pumped after the post, so the answer to "ready" must be sent within the
    // call.
    ASSERT_FALSE(view->events().empty());
    const auto snapshot = view->events().front();
    EXPECT_EQ(snapshot.name, "stateSnapshot");
    // Both sides are compared as parsed JSON, so the order of keys and the spacing do not matter,
    // and 1 equals 1.0.
    const auto golden = Json::parse(R"json({
      "connectionState": "disconnected",
      "sessionPhase": "no_ipad",
      "canStart": false,
      "canStop": false,
      "extendDriverInstalled": true,
      "sessionIssue": {"code": "mirror_fallback", "severity": "warning",
                       "detail": "Mirroring instead"},
      "hasScreenRecordingPermission": true,
      "hasAccessibilityPermission": true,
      "attachedDeviceCount": 1,
      "connectedDeviceModel": "iPad Pro 13-inch (M4)",
      "connectedDeviceName": "iPad Pro 13-inch (M4) · USB-C",
      "statusNote": "Ready",
      "preferredLanguages": ["de-CH", "en"],
      "updateState": {"status": "available", "availableVersion": "2.0"},
      "pencilCatalog": {"defaults": [], "templates": []},
      "appInfo": {"name": "Slatewick Nova", "version": "1.2.3", "build": "45",
                  "developer": "Tallowfen",
                  "copyright": "Copyright © 2026 Tallowfen. All rights reserved."},
      "isReconfiguringPipeline": false,
      "activeBitrateMbps": 50,
      "requestedBitrateMbps": 65,
      "appliedBitrateMbps": 50,
      "workspaceLoadFailed": false,
      "mirrorZoomFactor": 4,
      "matchedProfileID": "paint",
      "launchAtLogin": false,
      "launchAtLoginNote": "",
      "displays": [
        {"uuid": "MAIN-UUID", "isMain": true, "pixelWidth": 1920, "pixelHeight": 1080},
        {"uuid": "SIDE", "isMain": false, "pixelWidth": 2266, "pixelHeight": 1488}
      ],
      "settings": {
        "displayMode": "extend",
        "extendOrientation": "portrait",
        "mirrorFitMode": "fill",
        "selectedDisplayUUID": "MAIN-UUID",
        "qualityMode": "highDetail",
        "colorProfile": "sRGB",
        "hideCursorWhileDrawing": true,
        "pressurePreset": "custom",
        "customPressurePoints": [{"x": 0, "y": 0}, {"x": 0.5, "y": 0.25}, {"x": 1, "y": 1}],
        "strokeSmoothing": 0.25,
        "linePreviewEnabled": false,
        "linePreviewColor": "coral",
        "linePreviewWidthPt": 3.5,
        "linePreviewFadeMs": 120,
        "autoStartSession": true,
        "pencilShortcuts": {"version": 1, "scenarios": [],
                            "doubleTap": {"type": "builtin", "action": "toggleEraserBrush"},
                            "squeeze": {"type": "builtin", "action": "toggleSidebar"}},
        "pencilLoadFailed": false,
        "pencilRevision": 0,
        "workspaceConfig": {
          "sidebarButtonStyle": "textOnly",
          "sidebarVisibility": {"showSidebar": true, "showHoldModifiers": true,
                                "showQuickKeys": false, "showSoftKeyboard": true},
          "magicGestures": {"twoFingerPanZoomEnabled": false, "twoFingerTap": "disabled",
                            "threeFingerTap": "toggleSidebar",
                            "oneFingerHoldPencil": "disabled",
                            "twoFingerHoldPencil": "control"},
          "showPerformanceOverlay": true,
          "profiles": [{"id": "paint", "name": "Paint", "quickKeys": [
            {"id": "u", "label": "Undo", "symbolName": "arrow.uturn.backward", "keyCode": 6,
             "modifiers": 3},
            {"id": "x", "label": "", "symbolName": "", "keyCode": 65535,
             "modifiers": 4294967295}]}]
        }
      }
    })json");
    // On a mismatch the whole document is printed with indentation, ready to be compared with the
    // golden text.
    EXPECT_EQ(snapshot.payload, golden) << snapshot.payload.dump(2);
}

// The counterpart of the golden document: values that are absent or cannot be written as JSON
// numbers must still give a document the page can parse.
TEST_F(StateTest, MissingValuesHaveTheirFallbacksAndNonFiniteNumbersNeverSpoilADocument) {
    rig.encoder->setAppliedBitrate(std::nullopt);
    auto s = coordinator->settings.get();
    // JSON has no form for NaN, so the page is expected to get 0.
    s.strokeSmoothing = std::nan("");
    coordinator->settings.set(s);
    // The width is zero, so dividing by it would give an infinite zoom. The expected factor is 1,
    // as for an unzoomed view.
    coordinator->activeMirrorViewport.set({0, 0, 0, 1});
    executor.runUntilIdle();
    view->scripts.clear();
    post(R"({"action":"ready"})");
    const auto events = view->events();
    ASSERT_EQ(events.size(), 1u);
    const auto& snapshot = events[0].payload;
    EXPECT_TRUE(snapshot["sessionIssue"].is_null());
    EXPECT_TRUE(snapshot["appliedBitrateMbps"].is_null());
    // With no applied rate, the active rate falls back to the requested one, while the applied
    // field stays null so that the page can tell the two cases apart.
    EXPECT_EQ(snapshot["activeBitrateMbps"], snapshot["requestedBitrateMbps"]);
    EXPECT_EQ(snapshot["connectedDeviceModel"], "");
    // The display name falls back to "iPad", but the model stays an empty string and is not
    // invented.
    EXPECT_EQ(snapshot["connectedDeviceName"], "iPad · USB-C");
    EXPECT_EQ(snapshot["mirrorZoomFactor"], 1);
    EXPECT_EQ(snapshot["settings"]["strokeSmoothing"], 0);
    EXPECT_EQ(snapshot["attachedDeviceCount"], 0);

    // The payload is built by a direct call below, so these values are checked without a telemetry
    // subscription or a tick.
    coordinator->telemetry.lastPressure.set(std::numeric_limits<float>::infinity());
    coordinator->telemetry.lastMappedPressure.set(0.1f);
    // Checked as text because the parsed number would hide the problem: 0.1f widened to double
    // prints as 0.10000000149011612. The comma in the searched text marks the end of the number,
    // so such a longer form does not match.
    const auto tick = protocol::json::serializeJson(bridge->telemetryPayload());
    EXPECT_NE(tick.find("\"lastPressure\":0,"), std::string::npos) << tick;
    // A single-precision value in its own shortest form.
    EXPECT_NE(tick.find("\"lastMappedPressure\":0.1,"), std::string::npos) << tick;
    // Counts the keys of the payload, so a counter added to or dropped from the tick has to be
    // changed here too.
    EXPECT_EQ(bridge->telemetryPayload().size(), 8u);
}

// The rows run in order on one coordinator and build on each other: the second one repeats the
// value set by the first and expects silence. Moving or removing a row can change what a later one
// proves.
TEST_F(StateTest, EachCoordinatorChangePushesItsOwnDocument) {
    struct Case {
        const char* name;
        std::function<void(session::HostUSBCoordinator&)> change;
        std::vector<std::string> events;
    };
    // Two kinds of document are expected: the full snapshot for settings, the frontmost
    // application and the rebuild flag, and the smaller connection document for device, permission
    // and session status.
    const std::vector<std::string> snapshot{"stateSnapshot"};
    const std::vector<std::string> connection{"connectionChanged"};
    const std::vector<Case> cases{
        {"settings",
         [](auto& c) {
             c.updateSettings([](HostSettings& s) { s.strokeSmoothing = 0.75; }, false, false,
                              false);
         },
         snapshot},
        {"the same settings again",
         [](auto& c) {
             c.updateSettings([](HostSettings& s) { s.strokeSmoothing = 0.75; }, false, false,
                              false);
         },
         {}},
        {"connection state",
         [](auto& c) { c.connectionState.set(transport::TransportConnectionState::connecting); },
         connection},
        {"device list and note, one after the other",
         [](auto& c) {
             // Two values changed in the same turn give two connection events; they are not
             // merged, unlike the telemetry counters, which share a tick.
             c.attachedDevices.set({transport::USBMuxDevice{1, "S", "USB"}});
             c.statusNote.set("Found it");
         },
         {"connectionChanged", "connectionChanged"}},
        {"permission", [](auto& c) { c.hasAccessibilityPermission.set(false); }, connection},
        {"model name", [](auto& c) { c.connectedDeviceModelName.set("iPad"); }, connection},
        {"phase", [](auto& c) { c.sessionPhase.set(session::SessionPhase::ipadReady); },
         connection},
        {"issue", [](auto& c) { c.sessionIssue.set(session::SessionIssue::decodeTimedOut()); },
         connection},
        {"frontmost application", [](auto& c) { c.activeAppBundleID.set("org.example.x"); },
         snapshot},
        {"rebuild flag", [](auto& c) { c.isReconfiguringPipeline.set(true); }, snapshot},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The names are compared as a whole list, so an extra event fails as well as a missing
        // one.
        EXPECT_EQ(eventsAfter([&] { c.change(*coordinator); }), c.events);
    }
    // Sent also while the window is hidden.
    bridge->setWindowVisible(false);
    // Connection changes are not held back by a hidden window, while telemetry, display lists and
    // viewports are.
    EXPECT_EQ(eventsAfter([&] { coordinator->statusNote.set("Hidden"); }), connection);
}

// Two ways of thinning out events: a display list waits until it has been quiet for 100 ms, while
// viewports are gathered for 100 ms and the latest is sent.
TEST_F(StateTest, DisplayListsSettleAndViewportsAreThrottledAndBothWaitForAVisibleWindow) {
    auto side = session::testing::CoordinatorRig::mainDisplay();
    side.uuid = "SIDE";
    side.isMain = false;
    view->scripts.clear();
    // Three changes within 50 ms: one snapshot, 100 ms after the last.
    for (int i = 0; i < 3; ++i) {
        // The width differs in each round (1000, 1001, 1002), because a list equal to the previous
        // one would not count as a change and would not restart the wait.
        side.pixelWidth = 1000 + i;
        rig.displays.list = {session::testing::CoordinatorRig::mainDisplay(), side};
        bridge->noteDisplayListChanged();
        executor.advance(20ms);
    }
    // An unchanged list does not restart the wait.
    bridge->noteDisplayListChanged();
    // The changes came at 0, 20 and 40 ms and the clock now stands at 60, so the snapshot is due
    // at 140. This step reaches 139 and the next one 140. Had the repeated call restarted the
    // wait, it would be due at 160 and the check below would fail.
    executor.advance(79ms);
    EXPECT_TRUE(view->scripts.empty());
    executor.advance(1ms);
    EXPECT_EQ(view->eventNames(), std::vector<std::string>{"stateSnapshot"});
    EXPECT_EQ(view->events().back().payload["displays"].size(), 2u);

    // Viewports: the latest of each 100 ms, nothing for a value equal to the last one sent.
    view->scripts.clear();
    coordinator->activeMirrorViewport.set({0, 0, 0.5, 0.5});
    coordinator->activeMirrorViewport.set({0, 0, 0.25, 0.25});
    // Runs the notifications of both changes while the clock stands still, which shows that the
    // snapshot really waits for the 100 ms.
    executor.runUntilIdle();
    EXPECT_TRUE(view->scripts.empty());
    executor.advance(100ms);
    ASSERT_EQ(view->eventNames(), std::vector<std::string>{"stateSnapshot"});
    // The later viewport won: 1 / 0.25 is 4.
    EXPECT_EQ(view->events().back().payload["mirrorZoomFactor"], 4);
    // The value moves away and returns to the one last sent before the 100 ms are over, so there
    // is nothing new to send and the count stays at one.
    coordinator->activeMirrorViewport.set({0, 0, 1, 1});
    coordinator->activeMirrorViewport.set({0, 0, 0.25, 0.25});
    executor.advance(100ms);
    EXPECT_EQ(view->scripts.size(), 1u);

    // Hidden: neither sends (the window's showing sends its own snapshot).
    bridge->setWindowVisible(false);
    view->scripts.clear();
    // Both values really change here, so the silence comes from the hidden window and not from the
    // checks for equal values.
    rig.displays.list.pop_back();
    bridge->noteDisplayListChanged();
    coordinator->activeMirrorViewport.set({0, 0, 0.5, 0.5});
    // Far longer than either 100 ms wait, so an event that was merely delayed would show up.
    executor.advance(1s);
    EXPECT_TRUE(view->scripts.empty());
}

// Ticks need two conditions, the page's request and a visible window, and the test switches each
// of them separately. The observer count shows that the subscription itself comes and goes, and
// not just that events are suppressed.
TEST_F(StateTest, TelemetryTicksFlowOnlyWhileAskedForAndTheWindowIsVisible) {
    const auto observers = [&] {
        return coordinator->telemetryObserverCount();
    };
    // Starts from a hidden window so that showing it later is a real change.
    bridge->setWindowVisible(false);
    EXPECT_FALSE(coordinator->settingsWindowVisible());
    // Kept as a baseline, since the display list may already have been refreshed before this
    // point.
    const auto refreshes = rig.displays.refreshCount;

    // Asked for while hidden: only remembered.
    EXPECT_TRUE(
        eventsAfter([&] { post(R"({"action":"setTelemetryActive","active":true})"); }).empty());
    EXPECT_EQ(observers(), 0);

    // Shown: an immediate tick, a display refresh and a snapshot.
    EXPECT_EQ(eventsAfter([&] { bridge->setWindowVisible(true); }),
              (std::vector<std::string>{"telemetryTick", "stateSnapshot"}));
    EXPECT_TRUE(coordinator->settingsWindowVisible());
    EXPECT_EQ(rig.displays.refreshCount, refreshes + 1);
    EXPECT_EQ(observers(), 1);
    EXPECT_TRUE(coordinator->isTelemetryTaskRunning());

    // Two counters in one turn: one tick with both.
    EXPECT_EQ(eventsAfter([&] {
                  // Both counters change before the executor runs, so their notifications fall
                  // into the same turn and are answered by one tick.
                  coordinator->telemetry.encodedFrameCount.set(10);
                  coordinator->telemetry.penPacketCount.set(3);
              }),
              std::vector<std::string>{"telemetryTick"});
    EXPECT_EQ(view->events().back().payload["encodedFrameCount"], 10);
    EXPECT_EQ(view->events().back().payload["penPacketCount"], 3);

    // The same visibility twice does nothing the second time.
    EXPECT_TRUE(eventsAfter([&] { bridge->setWindowVisible(true); }).empty());
    EXPECT_EQ(observers(), 1);

    // Hidden: no more ticks, the observer is released.
    EXPECT_TRUE(eventsAfter([&] {
                    // The window is hidden before the counter changes; the other way round, the
                    // new value could still earn a tick.
                    bridge->setWindowVisible(false);
                    coordinator->telemetry.encodedFrameCount.set(11);
                }).empty());
    EXPECT_EQ(observers(), 0);
    EXPECT_FALSE(coordinator->isTelemetryTaskRunning());

    // Shown again with the request still set: ticks at once.
    EXPECT_EQ(eventsAfter([&] { bridge->setWindowVisible(true); }).front(), "telemetryTick");
    EXPECT_EQ(observers(), 1);
    // The page no longer wants them.
    EXPECT_TRUE(eventsAfter([&] {
                    // A message without "active" counts as switching the ticks off.
                    post(R"({"action":"setTelemetryActive","payload":{}})");
                    // A new value, so a subscription still in place would have something to
                    // report.
                    coordinator->telemetry.encodedFrameCount.set(12);
                }).empty());
    EXPECT_EQ(observers(), 0);

    // A bridge that goes away gives its observer back.
    post(R"({"action":"setTelemetryActive","active":true})");
    EXPECT_EQ(observers(), 1);
    // The coordinator outlives the bridge, so an observer left behind would call into a destroyed
    // object at the next counter change.
    bridge.reset();
    EXPECT_EQ(observers(), 0);
}

TEST_F(StateTest, AWindowShownOrHiddenPollsThePermissionsAtTheQuickPaceAgain) {
    // Screen recording is missing and five checks in a row found nothing new.
    const session::HostUSBCoordinator::PermissionSnapshot missing{false, {true, true}};
    // Everything is granted first, so the first missing result below is a change and starts the
    // count at 0. The other five calls repeat it, which gives 5 after six calls.
    coordinator->applyPermissionStatus({true, {true, true}});
    for (int i = 0; i < 6; ++i) {
        coordinator->applyPermissionStatus(missing);
    }
    ASSERT_EQ(coordinator->unchangedChecks(), 5);

    // The coordinator already counts the window as hidden: no change, no new pace.
    bridge->setWindowVisible(false);
    EXPECT_EQ(coordinator->unchangedChecks(), 5);

    bridge->setWindowVisible(true);
    // Showing the window resets the count, and with a count of 0 and a visible window the next
    // check is due after 1.5 s.
    EXPECT_EQ(coordinator->unchangedChecks(), 0);
    EXPECT_EQ(coordinator->permissionPollInterval(), std::chrono::nanoseconds(1500ms));

    // Repeated results move the count off zero again, so the zero expected below has to come from
    // hiding the window.
    coordinator->applyPermissionStatus(missing);
    coordinator->applyPermissionStatus(missing);
    bridge->setWindowVisible(false);
    EXPECT_EQ(coordinator->unchangedChecks(), 0);
    // Even at its quickest, polling for a hidden window is ten times slower: 15 s against 1.5 s.
    EXPECT_EQ(coordinator->permissionPollInterval(), std::chrono::nanoseconds(15s));
}

TEST_F(StateTest, UpdateStateChangesAndPaneNavigationReachThePage) {
    EXPECT_EQ(eventsAfter([&] {
                  updates.changeState({{"status", "checking"}});
              }),
              std::vector<std::string>{"updateStateChanged"});
    // The state is the payload itself, without a wrapping key. The extra parentheses keep the
    // comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(view->events().back().payload, (Json{{"status", "checking"}}));

    // A shortcut recording is in progress for a quick key. Navigating to another pane must end it,
    // so the owner is expected to be empty afterwards.
    view->owner = RecordingOwner::quickKey;
    EXPECT_EQ(eventsAfter([&] { bridge->navigateToPane("gestures"); }),
              std::vector<std::string>{"navigatePane"});
    EXPECT_EQ(view->events().back().payload, (Json{{"pane", "gestures"}}));
    EXPECT_EQ(view->owner, std::nullopt);

    // Without a view events are dropped.
    view.reset();
    // There is no view left to record anything; the test passes if the call returns normally.
    bridge->navigateToPane("general");
}

// The report is made twice, once through the page's message and once by a direct call, with an
// issue and an applied bitrate added in between. The first text is compared in full, the second
// just where it should differ.
TEST_F(StateTest, DiagnosticsAreFourteenLinesAndNameTheIssueBeforeTheNote) {
    coordinator->telemetry.encodedFrameCount.set(120);
    coordinator->telemetry.droppedVideoFrames.set(2);
    coordinator->telemetry.penPacketCount.set(33);
    coordinator->statusNote.set("Stopped");
    post(R"({"action":"copyDiagnostics"})");
    // The note "Stopped" is still set, so the second report shows that an issue's detail takes its
    // place in the status line.
    coordinator->sessionIssue.set(session::SessionIssue::decodeTimedOut());
    rig.encoder->setAppliedBitrate(38);
    bridge->copyDiagnosticsToPasteboard();
    ASSERT_EQ(clipboard.texts.size(), 2u);
    EXPECT_EQ(clipboard.texts[0], "Slatewick Nova Diagnostics\n"
                                  "Connection: disconnected\n"
                                  "Ports: 24360 / 24361\n"
                                  "DisplayMode: mirror\n"
                                  "Quality: balanced\n"
                                  "Requested bitrate (Mbps): 42\n"
                                  "Applied bitrate (Mbps): \u2014\n"
                                  "ColorProfile: displayP3\n"
                                  "Session encoded frames: 120\n"
                                  "DroppedFrames: 2\n"
                                  "PenPackets: 33\n"
                                  "Screen capture (X display): true\n"
                                  "Pen pressure and tilt (uinput): true\n"
                                  "Pointer and keys (XTest): true\n"
                                  "Status: Stopped");
    const auto& second = clipboard.texts[1];
    // The line breaks on both sides make this match a complete line and not part of a longer
    // number.
    EXPECT_NE(second.find("\nApplied bitrate (Mbps): 38\n"), std::string::npos);
    EXPECT_TRUE(second.ends_with("\nStatus: " + session::SessionIssue::decodeTimedOut().detail));
    // Fourteen breaks separate the heading from the fourteen lines below it; the last line has no
    // break after it.
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 14);
}

// The bridge answers "ready" at once with the login state it knows, reads the real one afterwards
// and sends a second snapshot if that differs.
TEST_F(StateTest, TheLoginItemIsReadAfterReadyAndAChangeSendsASnapshot) {
    loginItem.enabled = true;
    view->scripts.clear();
    post(R"({"action":"ready"})");
    // The read finishes in its own time, so the executor is drained repeatedly until the bridge
    // holds the result. The assertion ends the test if that never happens.
    ASSERT_TRUE(session::testing::pumpUntil([&] { executor.runUntilIdle(); },
                                            [&] { return bridge->launchAtLogin(); }));
    // Drains once more, because the snapshot may still be queued when the new value becomes
    // visible.
    executor.runUntilIdle();
    EXPECT_EQ(view->count("stateSnapshot"), 2u);
    EXPECT_EQ(view->events().back().payload["launchAtLogin"], true);
    // Turned off elsewhere: the next read notices it.
    loginItem.enabled = false;
    view->scripts.clear();
    // Changing the login item sends no notification, so a fresh read has to be asked for.
    bridge->refreshLaunchAtLogin();
    ASSERT_TRUE(session::testing::pumpUntil([&] { executor.runUntilIdle(); },
                                            [&] { return !bridge->launchAtLogin(); }));
    executor.runUntilIdle();
    EXPECT_EQ(view->eventNames(), std::vector<std::string>{"stateSnapshot"});
}

} // namespace
} // namespace slatewick::shell
