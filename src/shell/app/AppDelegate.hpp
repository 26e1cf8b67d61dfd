#pragma once

#include "platform/DefaultsStore.hpp"
#include "platform/Log.hpp"
#include "platform/MainExecutor.hpp"
#include "platform/Subscription.hpp"
#include "platform/sessionevents/SessionEventSource.hpp"
#include "platform/tray/TrayIcon.hpp"
#include "platform/webview/WebWindow.hpp"
#include "protocol/DisplayMode.hpp"
#include "session/HostSettingsStore.hpp"
#include "session/HostUSBCoordinator.hpp"
#include "shell/tray/MenuBarMenu.hpp"
#include "shell/tray/StringTable.hpp"
#include "shell/tray/UpdateChecking.hpp"
#include "shell/window/DesktopWindowController.hpp"
#include "shell/window/WorkspacePane.hpp"
#include "transport/ControlWriter.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace slatewick::shell {

// Holds the program's long-lived parts for the whole run: it opens the main window and the
// tray icon at launch, turns the session's events (screen lock, user switching, sleep,
// power-off, SIGTERM) into the coordinator's suspensions and shutdown, runs the menus'
// commands, and ends the program once. Main thread only.
class AppDelegate {
public:
    struct Dependencies {
        platform::MainExecutor& executor;
        std::shared_ptr<session::HostUSBCoordinator> coordinator;
        session::HostSettingsStore& settingsStore;
        platform::DefaultsStore& defaults;
        // False for a private defaults object: the window's frame is read but not kept.
        bool keepsWindowFrame = true;
        UpdateChecking& updateChecker;
        platform::sessionevents::SessionEventSource& sessionEvents;
        std::function<std::unique_ptr<platform::webview::WebWindow>()> makeWindow;
        std::function<std::unique_ptr<platform::tray::TrayIcon>()> makeTray;
        // Ends the main loop; called once, the drain time after the shutdown.
        std::function<void()> quitMainLoop;
        // The display-mode choice of the menus.
        std::function<void(protocol::DisplayMode)> setDisplayMode;
        // What the control writer needs to get the last messages to the iPad.
        std::chrono::nanoseconds drainTime =
            transport::ControlWriter::drainCloseDelay + std::chrono::milliseconds(100);
        StringTable strings = StringTable::forLanguages(StringTable::preferredLanguages());
    };

    // Where the page bridge plugs in; until it does, the delegate answers "ready" itself.
    struct PageBridgeSlots {
        std::function<void(std::string_view json)> scriptMessage;
        std::function<void(bool visible)> setWindowVisible;
        std::function<void()> resetTelemetryRequest;
        std::function<void(WorkspacePane)> navigateToPane;
    };

    explicit AppDelegate(Dependencies dependencies);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Follows the session, opens the tray and shows the main window.
    void applicationDidFinishLaunching();
    // A second start of the program: the window comes forward.
    bool applicationShouldHandleReopen();
    // Quit from a menu or SIGTERM: the coordinator shuts down and the settings and window frame
    // are saved, at once; the main loop ends once the drain time has passed. Later calls do
    // nothing.
    void terminate();
    // After the main loop ended: nothing follows the session any more.
    void applicationWillTerminate();
    // The display went away, and the desktop session with it: the coordinator shuts down (the
    // iPad is told) and the settings are saved at once, without the window, the tray or the
    // main loop; the caller ends the process next.
    void displayLost();

    // A menu command by its id (see menu_command).
    void perform(std::string_view command);
    void navigateToPane(WorkspacePane pane);
    void setPageBridge(PageBridgeSlots slots);

    // Called when the page says it is ready, while no bridge is plugged in.
    std::function<void()> onPageReady;

    DesktopWindowController* windowController() { return windowController_.get(); }
    platform::tray::TrayIcon* tray() { return tray_.get(); }
    const std::shared_ptr<session::HostUSBCoordinator>& coordinator() const {
        return dependencies_.coordinator;
    }
    bool isTerminating() const { return terminating_; }
    const StringTable& strings() const { return dependencies_.strings; }

private:
    void installSystemObservers();
    void suspend(session::HostUSBCoordinator::SuspensionReason reason, bool suspended);
    void refreshMenus();
    void handlePageMessage(std::string_view json);
    void handlePageMessageWithoutBridge(std::string_view json);
    void saveState();
    void saveSettings();

    Dependencies dependencies_;
    PageBridgeSlots bridge_;
    platform::Log log_{"com.tallowfen.slatewicknova.mac", "Application"};
    std::unique_ptr<platform::webview::WebWindow> window_;
    std::unique_ptr<DesktopWindowController> windowController_;
    std::unique_ptr<platform::tray::TrayIcon> tray_;
    std::vector<platform::Subscription> subscriptions_;
    std::optional<MenuBarState> shownMenuState_;
    platform::Timer quitTimer_;
    bool launched_ = false;
    bool observing_ = false;
    bool terminating_ = false;
    // Work posted to the main loop holds this weakly and does nothing once the delegate is gone.
    const std::shared_ptr<AppDelegate*> alive_ = std::make_shared<AppDelegate*>(this);
};

} // namespace slatewick::shell
