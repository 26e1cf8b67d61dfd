/*
 * Drives the delegate through the events a running desktop would send and checks what it does to
 * the window, tray, page, coordinator and main loop. The fixture builds a coordinator first. Each
 * test then sets up the fakes, calls launch(), and fires handlers or tray commands by hand. Work
 * the delegate queues runs only when the test pumps the manual executor, so timing is exact and
 * nothing sleeps. Start conditions such as a locked session must be set before launch().
 */
#include "shell/app/AppDelegate.hpp"

#include "platform/sessionevents/fake/FakeSessionEventSource.hpp"
#include "platform/tray/fake/FakeTrayIcon.hpp"
#include "platform/webview/fake/FakeWebWindow.hpp"
#include "session/CoordinatorTestSupport.hpp"
#include "shell/tray/fake/FakeUpdateChecker.hpp"

#include <gtest/gtest.h>

namespace slatewick::shell {
namespace {

using namespace std::chrono_literals;

// The delegate over a real coordinator with fake collaborators, on a virtual clock.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override { coordinator = rig.build(); }
    // The delegate goes first because it was handed the coordinator, the fakes and callbacks into
    // this fixture. Some tests have already shut the coordinator down by this point, so shutdown()
    // is called a second time there and has to tolerate it.
    void TearDown() override {
        delegate.reset();
        coordinator->shutdown();
    }

    // Builds the delegate, starts it and runs the work it queued, so a test sees the settled state
    // after launch. `language` picks the string table, which lets a test check translated texts
    // without touching the process locale.
    void launch(const std::string& language = "en") {
        delegate = std::make_unique<AppDelegate>(AppDelegate::Dependencies{
            .executor = executor,
            .coordinator = coordinator,
            .settingsStore = rig.store,
            .defaults = rig.defaults,
            .keepsWindowFrame = true,
            .updateChecker = updates,
            .sessionEvents = events,
            .makeWindow =
                [this] {
                    // Taken at the moment of creation, since a check after launch could not tell
                    // whether the suspension came before or after the window.
                    suspendedWhenWindowMade = coordinator->isSuspended();
                    auto made = std::make_unique<platform::webview::FakeWebWindow>();
                    // Ownership leaves with the return value. The raw pointer is kept only so the
                    // test can look into the fake, and it is valid no longer than the window
                    // itself.
                    window = made.get();
                    return made;
                },
            .makeTray =
                [this] {
                    auto made = std::make_unique<platform::tray::FakeTrayIcon>();
                    tray = made.get();
                    return made;
                },
            .quitMainLoop = [this] { ++quits; },
            .setDisplayMode = [this](protocol::DisplayMode mode) { modes.push_back(mode); },
            .drainTime = 250ms,
            .strings = StringTable::forLanguages({language}),
        });
        delegate->applicationDidFinishLaunching();
        executor.runUntilIdle();
    }

    // Declared before `rig`, whose initialiser uses it; members are constructed in the order of
    // declaration.
    platform::ManualExecutor executor;
    session::testing::CoordinatorRig rig{executor, platform::Clock::system()};
    std::shared_ptr<session::HostUSBCoordinator> coordinator;
    FakeUpdateChecker updates;
    platform::sessionevents::FakeSessionEventSource events;
    platform::webview::FakeWebWindow* window = nullptr;
    platform::tray::FakeTrayIcon* tray = nullptr;
    // Empty until makeWindow runs, so a window that was never made differs from one made while not
    // suspended.
    std::optional<bool> suspendedWhenWindowMade;
    int quits = 0;
    std::vector<protocol::DisplayMode> modes;
    std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, LaunchShowsTheWindowAndTheTray) {
    launch();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->presents, 1);
    EXPECT_EQ(window->loads, std::vector<std::string>{"slatewick://ui/index.html"});
    ASSERT_NE(tray, nullptr);
    ASSERT_FALSE(tray->entries.empty());
    EXPECT_EQ(tray->entries.front().label, "Waiting for iPad on USB");
    EXPECT_FALSE(window->menu.empty());
    EXPECT_EQ(events.starts, 1);
    EXPECT_EQ(suspendedWhenWindowMade, false);
}

TEST_F(AppDelegateTest, TheWindowGainingTheFocusMakesTheHostTheActiveApplication) {
    launch();
    // Changes the fake's state first and reports it afterwards, because the handler carries no
    // value and the delegate has to read the window. The executor then runs whatever was queued in
    // response.
    const auto focus = [&](bool focused) {
        window->focused = focused;
        window->handlers.stateChanged();
        executor.runUntilIdle();
    };
    // Starting from a known unfocused state makes the next call a real change from unfocused to
    // focused.
    focus(false);
    EXPECT_FALSE(coordinator->applicationActive.get());
    // Compared as a difference, so resets made during launch do not matter.
    const int resets = rig.tablet.resetCount;
    focus(true);
    EXPECT_TRUE(coordinator->applicationActive.get());
    EXPECT_EQ(rig.tablet.resetCount, resets + 1);
    // Other changes of the window's state while it keeps the focus are no new activation.
    window->iconified = false;
    window->handlers.stateChanged();
    executor.runUntilIdle();
    EXPECT_EQ(rig.tablet.resetCount, resets + 1);
}

TEST_F(AppDelegateTest, TheTrayStatusNamesTheIPadModelTheCoordinatorKnows) {
    // An iPad seen before: its model is in the coordinator's cache under its serial number.
    rig.defaults.set(session::HostUSBCoordinator::modelCacheKey,
                     platform::DefaultsValue::Dictionary{
                         {"SERIAL-7", platform::DefaultsValue(std::string("iPad14,5"))}});
    launch();
    const auto strings = StringTable::forLanguages({"en"});
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->entries.front().label,
              strings.format("menubar.status.waiting_usb_format", "iPad"));

    // Gives the executor repeated turns until `done` holds. The ASSERT around each use ends the
    // test when the state is not reached, so labels are read only in the wanted state.
    const auto pump = [this](const std::function<bool()>& done) {
        return session::testing::pumpUntil([this] { executor.runUntilIdle(); }, done);
    };
    // The serial number matches the cached entry, which is how the model becomes known. The id 7
    // is what detach() uses further down.
    rig.deviceEvents.attach({7, "SERIAL-7", "USB"});
    // Waits for the phase and the model name together, because the label checked next is made from
    // both.
    ASSERT_TRUE(pump([&] {
        return coordinator->sessionPhase.get() == session::SessionPhase::ipadUSBOnly &&
               coordinator->connectedDeviceModelName.get();
    }));
    EXPECT_EQ(tray->entries.front().label,
              strings.format("menubar.status.detected_format", "iPad Pro 12.9\" (M2)"));

    // With the device gone, the label falls back to the general "iPad" although the model is still
    // in the cache.
    rig.deviceEvents.detach(7);
    ASSERT_TRUE(
        pump([&] { return coordinator->sessionPhase.get() == session::SessionPhase::noIPad; }));
    EXPECT_EQ(tray->entries.front().label,
              strings.format("menubar.status.waiting_usb_format", "iPad"));
}

TEST_F(AppDelegateTest, TheWindowButtonsSpeakTheProgramsLanguage) {
    using Tooltips = platform::webview::WebWindow::ButtonTooltips;
    // The full locale name with territory and encoding has to lead to the German table.
    launch("de_DE.UTF-8");
    EXPECT_EQ(window->tooltips, (Tooltips{"Schließen", "Minimieren", "Maximieren", "Menü"}));
}

TEST_F(AppDelegateTest, ALockedLaunchSuspendsBeforeTheWindowAndTheUnlockResumes) {
    // Set before launch(), so the delegate finds the session locked as it starts and no
    // lockChanged event is needed.
    events.lockedAtStart = true;
    launch();
    EXPECT_EQ(suspendedWhenWindowMade, true);
    EXPECT_FALSE(coordinator->isWatchingDevices());
    // Read before the sleep and wake below. The final check for exactly one more refresh therefore
    // also shows that waking under the lock refreshed nothing.
    const int refreshes = rig.displays.refreshCount;

    // Sleep while locked, then wake: the lock still holds the coordinator.
    events.handlers.sleepChanged(true);
    events.handlers.sleepChanged(false);
    EXPECT_TRUE(coordinator->isSuspended());
    EXPECT_FALSE(coordinator->isWatchingDevices());

    events.handlers.lockChanged(false);
    EXPECT_FALSE(coordinator->isSuspended());
    EXPECT_TRUE(coordinator->isWatchingDevices());
    EXPECT_EQ(rig.displays.refreshCount, refreshes + 1);
}

// Two reasons overlap here: inactive from the start, then asleep. Becoming active removes the
// first while sleep still holds, and only the wake, which removes the last one, resumes the
// coordinator.
TEST_F(AppDelegateTest, SwitchedAwaySessionsAndSleepEachHoldTheirOwnReason) {
    events.inactiveAtStart = true;
    launch();
    EXPECT_TRUE(coordinator->isSuspended());
    events.handlers.sleepChanged(true);
    events.handlers.activeChanged(true);
    EXPECT_TRUE(coordinator->isSuspended());
    events.handlers.sleepChanged(false);
    EXPECT_FALSE(coordinator->isSuspended());
    // A wake without a sleep changes nothing.
    const int refreshes = rig.displays.refreshCount;
    events.handlers.sleepChanged(false);
    EXPECT_FALSE(coordinator->isSuspended());
    EXPECT_EQ(rig.displays.refreshCount, refreshes);
}

TEST_F(AppDelegateTest, TerminationShutsDownOnceSavesAndQuitsAfterTheDrainTime) {
    launch();
    const auto savesBefore = rig.defaults.saveCount();
    // Shutdown and saving happen within this call; only the quit is put off. That is why the
    // checks before the clock moves already see the saved defaults.
    events.handlers.terminationRequested();
    EXPECT_TRUE(coordinator->isShuttingDown());
    EXPECT_GT(rig.defaults.saveCount(), savesBefore);
    // The frame is saved because launch() sets keepsWindowFrame.
    EXPECT_TRUE(rig.defaults.contains(DesktopWindowController::frameKey));
    EXPECT_EQ(quits, 0);
    // The drain time is 250ms, so 249ms must not quit and the next 1ms must.
    executor.advance(249ms);
    EXPECT_EQ(quits, 0);
    executor.advance(1ms);
    EXPECT_EQ(quits, 1);

    // The tray's quit after SIGTERM, and the end of the loop, change nothing more.
    tray->choose("app.quit");
    delegate->applicationWillTerminate();
    // One second is four drain times, enough for a second quit timer to fire if either call above
    // had started one.
    executor.advance(1s);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(events.stops, 1);
}

// Unlike a termination request, power off leaves the delegate not terminating and starts no quit
// timer. Advancing well past the drain time shows that the loop is left alone.
TEST_F(AppDelegateTest, PowerOffShutsTheCoordinatorDownButKeepsRunning) {
    launch();
    events.handlers.powerOff();
    EXPECT_TRUE(coordinator->isShuttingDown());
    executor.advance(1s);
    EXPECT_EQ(quits, 0);
    EXPECT_FALSE(delegate->isTerminating());
}

TEST_F(AppDelegateTest, MenuCommandsReachTheWindowThePageAndTheCoordinator) {
    launch();
    // Hidden first, so the next command has to bring the window back as well as navigate. Launch
    // was present number one, which makes this number two.
    window->hide();
    tray->choose("pane.sidebar");
    EXPECT_EQ(window->presents, 2);
    EXPECT_EQ(
        window->scripts.back(),
        R"(window.__slateWickReceive && window.__slateWickReceive('navigatePane', {"pane":"sidebar"}))");
    // The settings command opens the general pane and presents the window a third time. The
    // display mode command adds none, so "window.open" below makes four.
    window->menuActivated("settings");
    EXPECT_NE(window->scripts.back().find(R"({"pane":"general"})"), std::string::npos);
    tray->choose("displayMode.mirror");
    EXPECT_EQ(modes, std::vector<protocol::DisplayMode>{protocol::DisplayMode::mirror});
    tray->choose("window.open");
    EXPECT_EQ(window->presents, 4);

    // Ctrl+3 from the window goes the same way.
    platform::webview::KeyPress press;
    press.keysym = '3';
    press.control = true;
    EXPECT_TRUE(window->handlers.keyPress(press));
    EXPECT_NE(window->scripts.back().find(R"({"pane":"sidebar"})"), std::string::npos);

    updates.change({true, true, false});
    // The changed update state reaches the tray through the executor; the entry is looked for only
    // after this ran.
    executor.runUntilIdle();
    bool offered = false;
    for (const auto& entry : tray->entries) {
        // Searched by id over the whole menu, so neither the entry's position nor its translated
        // label matters.
        offered = offered || entry.id == "updates.check";
    }
    EXPECT_TRUE(offered);
    tray->choose("updates.check");
    EXPECT_EQ(updates.checks, 1);
}

TEST_F(AppDelegateTest, ThePagesReadyIsAnsweredUntilABridgeTakesTheMessages) {
    launch();
    int ready = 0;
    delegate->onPageReady = [&] {
        ++ready;
    };
    // Placed before the page reports ready, because the answer is computed from it: x is 12 + 84
    // plus a gap of 12, so 108; y is the middle of the row, 12 + 24 / 2 = 24; with no menu the
    // right side is 0.
    window->buttons = platform::webview::WebWindow::WindowButtons{{12, 12, 84, 24}, {}};
    window->handlers.scriptMessage(R"({"action":"ready"})");
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(window->scripts.back(), "window.__applyMacWindowMetrics(24.0, 108.0, 0.0);");
    // Anything unreadable is dropped.
    window->handlers.scriptMessage("{not json");
    // Valid JSON, but an array and not an object with an action, so it is dropped as well.
    window->handlers.scriptMessage(R"(["ready"])");
    EXPECT_EQ(ready, 1);

    std::vector<std::string> forwarded;
    AppDelegate::PageBridgeSlots bridge;
    bridge.scriptMessage = [&](std::string_view m) {
        // Stored as an owned string, since the view need not outlive the call.
        forwarded.emplace_back(m);
    };
    // From here on the bridge gets the text unchanged and the delegate no longer answers "ready"
    // itself, so the count stays at 1.
    delegate->setPageBridge(std::move(bridge));
    window->handlers.scriptMessage(R"({"action":"ready"})");
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(forwarded, std::vector<std::string>{R"({"action":"ready"})"});
}

} // namespace
} // namespace slatewick::shell
