/*
 * Checks the window controller and the web view under it against a fake window: where the frame is
 * restored, what the page and the bridge are told, where presses drag, which metrics the page gets
 * and how recorded keys are written. Controller tests build a Rig and fire the window's handlers;
 * the view tests call the view directly. The fake logs scripts, drags, loads and frame changes,
 * and the tests read those logs. Two smaller groups cover the key table behind the recording and
 * the filter of the context menu.
 */
#include "shell/window/DesktopWindowController.hpp"

#include "platform/events/x11/KeySymTable.hpp"
#include "platform/fake/MemoryDefaultsStore.hpp"
#include "platform/webview/fake/FakeWebWindow.hpp"

#include <gtest/gtest.h>

namespace slatewick::shell {
namespace {

using platform::webview::ButtonPress;
using platform::webview::FakeWebWindow;
using platform::webview::KeyPress;
using platform::webview::Rect;

// The controller over a fake window, with every bridge hook recorded.
struct Rig {
    // The window's screens and the stored defaults can be changed between this and build(), which
    // is when the controller reads them.
    explicit Rig(bool keepsFrame = true) : keepsFrame(keepsFrame) {}

    // The hooks capture `this`, so a Rig must stay where it was built.
    DesktopWindowController& build() {
        DesktopWindowController::BridgeHooks hooks;
        hooks.setWindowVisible = [this](bool v) {
            visibility.push_back(v);
        };
        hooks.resetTelemetryRequest = [this] {
            ++telemetryResets;
        };
        hooks.scriptMessage = [this](std::string_view m) {
            messages.emplace_back(m);
        };
        hooks.shortcut = [this](const KeyPress& p) {
            shortcuts.push_back(p.keysym);
            // Claims every key, which makes the handler's result show that the hook was asked.
            return true;
        };
        controller.emplace(window, defaults, keepsFrame, std::move(hooks));
        return *controller;
    }

    bool keepsFrame;
    FakeWebWindow window;
    platform::MemoryDefaultsStore defaults;
    std::vector<bool> visibility;
    int telemetryResets = 0;
    std::vector<std::string> messages;
    std::vector<std::uint32_t> shortcuts;
    // The last member, and so destroyed first, while the window, the defaults and the lists the
    // hooks write to still exist.
    std::optional<DesktopWindowController> controller;
};

TEST(DesktopWindowControllerTest, RestoresTheSavedFrameOrCentresOnTheFirstScreen) {
    struct Case {
        std::optional<std::string> saved;
        Rect expected;
    };
    // First screen's work area 0,0 1920x1050; a second one right of it; the window is
    // created at 960x680.
    const Case cases[] = {
        {"100 200 900 600 4 5 6 7", {100, 200, 900, 600}},
        {"2000 100 800 500", {2000, 100, 800, 500}},
        // On a screen that is gone: the saved size, centred on the first screen.
        {"5000 100 800 500", {560, 275, 800, 500}},
        // Larger than the screen: capped to it.
        {"5000 100 4000 3000", {0, 0, 1920, 1050}},
        {"100 200 900", {480, 185, 960, 680}},
        {"100 200 0 600", {480, 185, 960, 680}},
        {"100 x 900 600", {480, 185, 960, 680}},
        {"100 200 nan 600", {480, 185, 960, 680}},
        {"  100   200  900  600 ", {100, 200, 900, 600}},
        {std::nullopt, {480, 185, 960, 680}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.value_or("(none)"));
        Rig rig;
        rig.window.screens = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};
        if (c.saved) {
            rig.defaults.set(DesktopWindowController::frameKey, *c.saved);
        }
        rig.build();
        EXPECT_EQ(rig.window.frameRect, c.expected);
    }
}

TEST(DesktopWindowControllerTest, WithoutScreensTheFrameStaysAsCreated) {
    Rig rig;
    rig.window.screens.clear();
    rig.defaults.set(DesktopWindowController::frameKey, "9000 9000 500 500");
    rig.build();
    // With nothing to centre on, the controller makes no frame change at all, even for a saved
    // one.
    EXPECT_TRUE(rig.window.frameSets.empty());
}

TEST(DesktopWindowControllerTest, KeepsTheFrameOnlyInTheDefaultsItWasToldTo) {
    for (const bool keeps : {true, false}) {
        Rig rig(keeps);
        auto& controller = rig.build();
        controller.presentWindow();
        // The fake's frame is changed first and then reported, as the handler carries no geometry
        // of its own. The four saved numbers are x, y, width and height, the order that restoring
        // reads.
        rig.window.frameRect = {10, 20, 1000, 700};
        rig.window.handlers.geometryChanged();
        EXPECT_EQ(rig.defaults.string(DesktopWindowController::frameKey),
                  keeps ? std::optional<std::string>("10 20 1000 700") : std::nullopt);
    }
}

TEST(DesktopWindowControllerTest, LoadsTheStartPageAndReportsVisibility) {
    Rig rig;
    auto& controller = rig.build();
    EXPECT_EQ(rig.window.loads, std::vector<std::string>{"slatewick://ui/index.html"});
    // The controller reports the window as hidden once while it is built, before anything was
    // presented.
    EXPECT_EQ(rig.visibility, std::vector<bool>{false});

    controller.presentWindow();
    EXPECT_EQ(rig.visibility, (std::vector<bool>{false, true}));
    EXPECT_EQ(rig.window.scripts.back(), "window.__syncTelemetry && window.__syncTelemetry()");

    // An iconified window counts as not visible, so going down and coming back each add one
    // report.
    rig.window.iconified = true;
    rig.window.handlers.stateChanged();
    rig.window.iconified = false;
    rig.window.handlers.stateChanged();
    EXPECT_EQ(rig.visibility, (std::vector<bool>{false, true, false, true}));

    // Closing hides and never destroys; the window comes back through presentWindow.
    rig.window.handlers.closeRequested();
    EXPECT_EQ(rig.window.hides, 1);
    EXPECT_EQ(rig.visibility.back(), false);
    controller.presentWindow();
    EXPECT_EQ(rig.visibility.back(), true);
}

TEST(DesktopWindowControllerTest, ANewPageOrACrashStopsRecordingAndResetsTelemetry) {
    Rig rig;
    auto& controller = rig.build();
    controller.presentWindow();
    // Recording takes two steps, naming an owner and then installing the monitor. It is repeated
    // before each event because the event before has ended it.
    const auto record = [&] {
        controller.webView().setRecordingOwner(RecordingOwner::pencil);
        controller.webView().updateRecordingMonitor();
    };
    record();
    rig.window.handlers.navigationStarted();
    EXPECT_FALSE(controller.webView().recordingOwner());
    EXPECT_FALSE(controller.webView().isRecording());
    EXPECT_EQ(rig.telemetryResets, 1);
    // A navigation already brings a new page, so nothing is reloaded. A crashed web process leaves
    // none, which is why only that case below reloads.
    EXPECT_EQ(rig.window.reloads, 0);

    record();
    rig.window.handlers.webProcessTerminated();
    EXPECT_FALSE(controller.webView().isRecording());
    EXPECT_EQ(rig.telemetryResets, 2);
    EXPECT_EQ(rig.window.reloads, 1);

    record();
    // Losing the focus ends a recording too, though page and telemetry stay as they are.
    rig.window.focused = false;
    rig.window.handlers.stateChanged();
    EXPECT_FALSE(controller.webView().isRecording());
}

TEST(DesktopWindowControllerTest, PageMessagesAndUnrecordedKeysGoToTheHooks) {
    Rig rig;
    rig.build();
    rig.window.handlers.scriptMessage(R"({"action":"ready"})");
    EXPECT_EQ(rig.messages, std::vector<std::string>{R"({"action":"ready"})"});
    KeyPress press;
    // Nothing is being recorded, so the key goes on to the shortcut hook, and the hook's true
    // comes back as the handler's result.
    press.keysym = '3';
    press.control = true;
    EXPECT_TRUE(rig.window.handlers.keyPress(press));
    EXPECT_EQ(rig.shortcuts, std::vector<std::uint32_t>{'3'});
}

class DraggableDesktopWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected edges below follow from this size: 960 - 148 = 812 is where the header's
        // reserved end begins.
        window.frameRect = {0, 0, 960, 680};
        window.focused = true;
    }
    FakeWebWindow window;
    DraggableDesktopWebView view{window};
};

TEST_F(DraggableDesktopWebViewTest, DragRegionsFollowTheHeaderSidebarAndExclusions) {
    struct Case {
        double x;
        double y;
        bool drag;
    };
    // Before the page reported anything: the header drags except its last 148 points, the
    // sidebar below y 300.
    const Case unreported[] = {
        {400, 10, true},   {400, 52, true},   {400, 53, false},  {811, 10, true},
        {812, 10, false},  {100, 300, false}, {100, 301, true},  {215.9, 500, true},
        {216, 500, false}, {-1, 10, false},   {400, 681, false},
    };
    for (const auto& c : unreported) {
        EXPECT_EQ(view.isWindowDragRegion(c.x, c.y), c.drag) << c.x << "," << c.y;
    }
    // Once the page has reported its own areas, they replace the reserved 148 points: x 850 drags
    // now, while 350,20 lies inside the rectangle from 300 to 400 and does not.
    view.setInteractiveExclusionRects({{300, 0, 100, 40}});
    view.setSidebarNavBottomY(200);
    const Case reported[] = {
        {350, 20, false},
        {850, 10, true},
        {100, 201, true},
        {100, 200, false},
    };
    for (const auto& c : reported) {
        EXPECT_EQ(view.isWindowDragRegion(c.x, c.y), c.drag) << c.x << "," << c.y;
    }
    // With the sidebar hidden its area belongs to the page, and only the header still drags.
    view.setSidebarVisible(false);
    EXPECT_FALSE(view.isWindowDragRegion(100, 400));
    EXPECT_TRUE(view.isWindowDragRegion(500, 10));
}

TEST_F(DraggableDesktopWebViewTest, PressesDragOrMaximiseOnlyInDragRegions) {
    // The values are button, click count, x and y. True means the press was used and should not
    // reach the page.
    EXPECT_TRUE(view.handleButtonPress({1, 1, 400, 10}));
    EXPECT_EQ(window.drags.size(), 1u);
    EXPECT_TRUE(view.handleButtonPress({1, 2, 400, 10}));
    EXPECT_EQ(window.maximizeToggles, 1);
    // A double click in the sidebar only drags (its first press did).
    EXPECT_TRUE(view.handleButtonPress({1, 2, 100, 500}));
    EXPECT_EQ(window.maximizeToggles, 1);
    EXPECT_FALSE(view.handleButtonPress({3, 1, 400, 10}));
    EXPECT_FALSE(view.handleButtonPress({1, 1, 400, 200}));
    // Still one drag after all presses: double clicks are used but start none, and the refused
    // presses did nothing.
    EXPECT_EQ(window.drags.size(), 1u);
}

TEST_F(DraggableDesktopWebViewTest, WindowMetricsAreSentForcedFirstThenOnChange) {
    window.buttons = platform::webview::WebWindow::WindowButtons{{12, 12, 84, 24}, {}};
    // Before the first forced send, an unforced call stays silent, as the page may not be ready
    // for the script.
    view.applyWindowMetrics(false);
    EXPECT_TRUE(window.scripts.empty());
    view.applyWindowMetrics(true);
    ASSERT_EQ(window.scripts.size(), 1u);
    EXPECT_EQ(window.scripts[0], "window.__applyMacWindowMetrics(24.0, 108.0, 0.0);");
    EXPECT_EQ(view.headerHeight(), 48);
    // The same values again send nothing; only a difference from the last ones sent does.
    view.applyWindowMetrics(false);
    EXPECT_EQ(window.scripts.size(), 1u);

    // In full screen the buttons still lie over the header: their place counts, not a guess.
    window.fullscreen = true;
    view.applyWindowMetrics(false);
    EXPECT_EQ(window.scripts.size(), 1u);
    // Without known buttons the view has to guess, and full screen has a guess of its own. The
    // header height follows as twice the y value: 20 gives 40, just as 24 gave 48.
    window.buttons.reset();
    view.applyWindowMetrics(false);
    EXPECT_EQ(window.scripts.back(), "window.__applyMacWindowMetrics(20.0, 16.0, 16.0);");
    EXPECT_EQ(view.headerHeight(), 40);

    window.fullscreen = false;
    view.applyWindowMetrics(false);
    EXPECT_EQ(window.scripts.back(), "window.__applyMacWindowMetrics(26.0, 91.0, 60.0);");
    // Buttons outside the plausible area give the fallback too.
    window.buttons = platform::webview::WebWindow::WindowButtons{{12, 500, 84, 24}, {}};
    EXPECT_EQ(view.trafficLightMetrics(), DraggableDesktopWebView::fallbackMetrics);
    EXPECT_EQ(DraggableDesktopWebView::scriptNumber(12.5), "12.5");
}

TEST_F(DraggableDesktopWebViewTest, EachEndOfTheHeaderLeavesRoomForWhatTheDesktopPutsThere) {
    using Rect = platform::webview::Rect;
    // The view is 960 wide: room at the left end reaches an item's right edge, room at the
    // right end its left edge, each with a gap.
    const Rect leftRow{12, 12, 84, 24};
    const Rect rightRow{864, 12, 84, 24};
    const double fallbackRight = DraggableDesktopWebView::fallbackMetrics.right;
    struct Case {
        const char* name;
        Rect row;
        std::optional<Rect> menu;
        bool fullscreen;
        double x;
        double right;
    };
    // The gap is 12. A row at the left end gives 12 + 84 + 12 = 108. A menu at 914 in the 960 wide
    // view gives 960 - 914 + 12 = 58. A menu beside the buttons widens their end instead: 100 + 34
    // + 12 = 146 on the left, 960 - 820 + 12 = 152 on the right. An end with nothing in it needs
    // 0, and a menu in an impossible place gives the fallback for the right end only.
    const Case cases[] = {
        {"buttons left, menu at the right end", leftRow, Rect{914, 12, 34, 24}, false, 108, 58},
        {"a wider menu", leftRow, Rect{880, 12, 68, 24}, false, 108, 92},
        {"full screen measures the menu too", leftRow, Rect{914, 12, 34, 24}, true, 108, 58},
        {"no menu shown", leftRow, std::nullopt, false, 108, 0},
        {"menu beside the buttons", leftRow, Rect{100, 12, 34, 24}, false, 146, 0},
        {"menu below the header", leftRow, Rect{914, 500, 34, 24}, false, 108, fallbackRight},
        {"menu beyond the right edge", leftRow, Rect{970, 12, 34, 24}, false, 108, fallbackRight},
        {"buttons right, menu at the left end", rightRow, Rect{12, 12, 34, 24}, false, 58, 108},
        {"buttons right, no menu", rightRow, std::nullopt, false, 0, 108},
        {"buttons right, menu beside them", rightRow, Rect{820, 12, 34, 24}, false, 0, 152},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.buttons = platform::webview::WebWindow::WindowButtons{c.row, c.menu};
        window.fullscreen = c.fullscreen;
        const auto metrics = view.trafficLightMetrics();
        EXPECT_EQ(metrics.x, c.x);
        EXPECT_EQ(metrics.right, c.right);
        // The row decides the height, 12 + 24 / 2 = 24, wherever the menu lies.
        EXPECT_EQ(metrics.y, 24);
    }
    window.fullscreen = false;
    window.buttons = platform::webview::WebWindow::WindowButtons{leftRow, Rect{914, 12, 34, 24}};
    view.applyWindowMetrics(true);
    EXPECT_EQ(window.scripts.back(), "window.__applyMacWindowMetrics(24.0, 108.0, 58.0);");
}

TEST_F(DraggableDesktopWebViewTest, RecordsKeysAsMacCodesWithCommandForControl) {
    const auto key = [](std::uint32_t keysym, const char* text, bool control, bool shift,
                        bool alt = false) {
        KeyPress press;
        press.keysym = keysym;
        press.text = text;
        press.control = control;
        press.shift = shift;
        press.alt = alt;
        return press;
    };
    // Not recording: nothing is taken.
    EXPECT_FALSE(view.deliverRecordedKey(key('k', "k", true, true)));
    view.setRecordingOwner(RecordingOwner::quickKey);
    // Set but not yet installed.
    EXPECT_FALSE(view.deliverRecordedKey(key('k', "k", true, true)));
    view.updateRecordingMonitor();

    EXPECT_TRUE(view.deliverRecordedKey(key('k', "k", true, true)));
    ASSERT_EQ(window.scripts.size(), 1u);
    // Control is recorded as Command and the letter is shown in upper case. Control with Shift
    // gives modifiers 3, and Alt alone, below, gives 4.
    EXPECT_EQ(window.scripts[0],
              DraggableDesktopWebView::recordedKeyScript(
                  R"({"keyCode":40,"label":"⇧⌘K","modifiers":3,"owner":"quickKey"})"));

    // The owner can change while the monitor is installed; the next key goes to the new one
    // without another updateRecordingMonitor().
    view.setRecordingOwner(RecordingOwner::pencil);
    // A key without text leaves only the modifier sign in the label; the page still gets the key
    // through its code.
    EXPECT_TRUE(view.deliverRecordedKey(key(0xff0d, "", false, false, true)));
    EXPECT_NE(
        window.scripts.back().find(R"({"keyCode":36,"label":"⌥","modifiers":4,"owner":"pencil"})"),
        std::string::npos);

    KeyPress shiftAlone = key(0xffe1, "", false, true);
    // A modifier pressed alone is not taken, so recording goes on until a real key joins it.
    shiftAlone.isModifierKey = true;
    EXPECT_FALSE(view.deliverRecordedKey(shiftAlone));
    window.focused = false;
    EXPECT_FALSE(view.deliverRecordedKey(key('a', "a", false, false)));
    // Neither the lone modifier nor the key without focus sent a script; the two are from the
    // recorded keys above.
    EXPECT_EQ(window.scripts.size(), 2u);
}

// Goes from each Mac code to a keysym and back. Codes without a key give keysym 0, which in turn
// must not lead to any code.
TEST(KeySymTableInverseTest, EveryMacKeyRecordsBackAsItself) {
    for (std::uint16_t code = 0; code < 127; ++code) {
        const auto keysym = platform::events::x11::keysymForMacKeyCode(code);
        if (keysym == 0) {
            EXPECT_FALSE(platform::events::x11::macKeyCodeForKeysym(keysym));
            continue;
        }
        const auto back = platform::events::x11::macKeyCodeForKeysym(keysym);
        ASSERT_TRUE(back) << code;
        // Shared keysyms (the two Control keys) record as the lower code.
        EXPECT_EQ(platform::events::x11::keysymForMacKeyCode(*back), keysym);
        EXPECT_LE(*back, code);
    }
    EXPECT_EQ(platform::events::x11::macKeyCodeForKeysym('k'), 40);
    // The table knows letters in lower case only, so a caller has to pass the unshifted keysym.
    EXPECT_FALSE(platform::events::x11::macKeyCodeForKeysym('K'));
}

// Names are matched exactly and with case: "reload" and an empty name stay, since only the three
// listed spellings are dropped.
TEST(ContextMenuFilterTest, DropsNavigationItemsOnly) {
    for (const char* dropped : {"Reload", "GoBack", "GoForward"}) {
        EXPECT_FALSE(DraggableDesktopWebView::keepContextMenuItem(dropped)) << dropped;
    }
    for (const char* kept : {"Copy", "Paste", "SelectAll", "InspectElement", "", "reload"}) {
        EXPECT_TRUE(DraggableDesktopWebView::keepContextMenuItem(kept)) << kept;
    }
}

} // namespace
} // namespace slatewick::shell
