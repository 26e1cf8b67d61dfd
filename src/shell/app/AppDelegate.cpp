/*
 * Ties the window, the tray, the session events and the coordinator together from launch to the
 * end of the run. Menu choices and shortcuts meet in perform(), coordinator changes lead to
 * refreshMenus(), and page messages go to the bridge, or to a small fallback while none is plugged
 * in. Quitting goes through terminate(), which lets the main loop run on for the drain time, or
 * displayLost(), which blocks for it instead; both set terminating_. The callbacks capture this,
 * so the event source, subscriptions and timer are stopped before the members go.
 */
#include "shell/app/AppDelegate.hpp"

#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <thread>

namespace slatewick::shell {

using Reason = session::HostUSBCoordinator::SuspensionReason;

AppDelegate::AppDelegate(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

AppDelegate::~AppDelegate() {
    applicationWillTerminate();
    // A pending quit would otherwise fire into a destroyed delegate.
    quitTimer_.cancel();
    // The controller was built on a reference to the window, so it has to go first.
    windowController_.reset();
    window_.reset();
    tray_.reset();
}

void AppDelegate::applicationDidFinishLaunching() {
    // A second launch would build another window and tray and subscribe everything twice.
    if (launched_) {
        return;
    }
    launched_ = true;
    installSystemObservers();

    DesktopWindowController::BridgeHooks hooks;
    // The hooks look at bridge_ when they are called, not now, so a bridge plugged in after launch
    // still gets these calls.
    hooks.setWindowVisible = [this](bool visible) {
        if (bridge_.setWindowVisible) {
            bridge_.setWindowVisible(visible);
        }
    };
    hooks.setWindowActive = [this](bool active) {
        dependencies_.coordinator->applicationActive.set(active);
    };
    hooks.resetTelemetryRequest = [this] {
        if (bridge_.resetTelemetryRequest) {
            bridge_.resetTelemetryRequest();
        }
    };
    hooks.scriptMessage = [this](std::string_view json) {
        handlePageMessage(json);
    };
    hooks.shortcut = [this](const platform::webview::KeyPress& press) {
        // The state is read afresh for each key press, so a shortcut is judged by what the
        // coordinator says now and not by the menu last drawn.
        const auto command = MenuBarMenu::shortcutCommand(
            press, MenuBarState::read(*dependencies_.coordinator, dependencies_.updateChecker));
        if (!command) {
            return false;
        }
        perform(*command);
        return true;
    };
    window_ = dependencies_.makeWindow();
    // In the language the page and the menus speak.
    const auto& strings = dependencies_.strings;
    window_->setButtonTooltips({strings.text("window.close"), strings.text("window.minimize"),
                                strings.text("window.maximize"), strings.text("window.menu")});
    windowController_ = std::make_unique<DesktopWindowController>(
        *window_, dependencies_.defaults, dependencies_.keepsWindowFrame, std::move(hooks));
    tray_ = dependencies_.makeTray();

    auto& coordinator = *dependencies_.coordinator;
    const auto refresh = [this](const auto&) {
        refreshMenus();
    };
    subscriptions_.push_back(coordinator.sessionPhase.subscribe(refresh));
    subscriptions_.push_back(coordinator.hasScreenRecordingPermission.subscribe(refresh));
    subscriptions_.push_back(coordinator.hasAccessibilityPermission.subscribe(refresh));
    subscriptions_.push_back(coordinator.settings.subscribe(refresh));
    subscriptions_.push_back(coordinator.connectionState.subscribe(refresh));
    // The status line names the iPad, and the name may arrive after the phase.
    subscriptions_.push_back(coordinator.connectedDeviceModelName.subscribe(refresh));
    subscriptions_.push_back(dependencies_.updateChecker.subscribe([this] { refreshMenus(); }));
    refreshMenus();

    windowController_->presentWindow();
}

void AppDelegate::installSystemObservers() {
    platform::sessionevents::SessionEventSource::Handlers handlers;
    handlers.lockChanged = [this](bool locked) {
        suspend(Reason::locked, locked);
    };
    handlers.activeChanged = [this](bool active) {
        // The event reports active, the suspension means inactive, hence the negation: active =
        // false adds the suspension and true removes it.
        suspend(Reason::inactive, !active);
    };
    handlers.sleepChanged = [this](bool sleeping) {
        suspend(Reason::sleep, sleeping);
    };
    handlers.powerOff = [this] {
        // The session manager ends the program itself; until then nothing runs.
        dependencies_.coordinator->shutdown();
        refreshMenus();
    };
    handlers.terminationRequested = [this] {
        terminate();
    };
    // Set before start(), so that applicationWillTerminate() calls stop() even if start() throws
    // partway.
    observing_ = true;
    dependencies_.sessionEvents.start(std::move(handlers));
}

void AppDelegate::suspend(Reason reason, bool suspended) {
    // Indexed by the reason's numeric value: the order has to match SuspensionReason, and a new
    // reason needs a name here or the lookup runs past the end.
    static constexpr const char* names[] = {"sleep", "locked", "inactive"};
    log_.notice("{} suspension for {}", suspended ? "Adding" : "Removing",
                names[static_cast<int>(reason)]);
    dependencies_.coordinator->setSuspended(reason, suspended);
    refreshMenus();
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (windowController_) {
        windowController_->presentWindow();
    }
    return true;
}

void AppDelegate::terminate() {
    if (terminating_) {
        return;
    }
    terminating_ = true;
    log_.notice("Shutting down");
    dependencies_.coordinator->shutdown();
    // The window frame is recorded here, while the window has not yet been hidden.
    saveState();
    if (window_) {
        window_->hide();
    }
    // Waits on a timer instead of sleeping, so the main loop keeps running its other work during
    // the drain time.
    quitTimer_ = dependencies_.executor.postAfter(dependencies_.drainTime, [this] {
        if (dependencies_.quitMainLoop) {
            dependencies_.quitMainLoop();
        }
    });
}

void AppDelegate::displayLost() {
    // Only the flag and the log line depend on this check. The rest runs even when terminate() has
    // already begun, because its timer may never get to fire. Setting the flag also turns a later
    // terminate() into a no-op.
    if (!terminating_) {
        terminating_ = true;
        log_.notice("Shutting down: the display is gone");
    }
    quitTimer_.cancel();
    // Nothing may redraw a menu or a window now.
    subscriptions_.clear();
    dependencies_.coordinator->shutdown();
    // Not saveState(), which would ask the window controller for the frame.
    saveSettings();
    // The loop that would let the last control writes drain is not coming back.
    std::this_thread::sleep_for(dependencies_.drainTime);
}

// A failure is logged and not passed on, so quitting continues. If the settings store throws,
// defaults.save() is skipped as well.
void AppDelegate::saveSettings() {
    try {
        dependencies_.settingsStore.saveSettings(dependencies_.coordinator->settings.get());
        dependencies_.defaults.save();
    } catch (const std::exception& error) {
        log_.error("The settings could not be saved: {}", error.what());
    }
}

void AppDelegate::saveState() {
    if (windowController_) {
        windowController_->recordWindowFrame();
    }
    saveSettings();
}

// Also run by the destructor, so it can happen twice, and often after terminate(). observing_
// limits stop() to one call per start, but shutdown() is called each time and has to tolerate
// that.
void AppDelegate::applicationWillTerminate() {
    if (observing_) {
        observing_ = false;
        dependencies_.sessionEvents.stop();
    }
    subscriptions_.clear();
    dependencies_.coordinator->shutdown();
}

void AppDelegate::perform(std::string_view command) {
    auto& coordinator = *dependencies_.coordinator;
    if (command == menu_command::startSession) {
        coordinator.startSession();
    } else if (command == menu_command::stopSession) {
        coordinator.stopSession();
    } else if (command == menu_command::extend || command == menu_command::mirror) {
        if (dependencies_.setDisplayMode) {
            dependencies_.setDisplayMode(command == menu_command::extend
                                             ? protocol::DisplayMode::extend
                                             : protocol::DisplayMode::mirror);
        }
    } else if (command == menu_command::openWindow) {
        applicationShouldHandleReopen();
    } else if (command == menu_command::checkForUpdates) {
        dependencies_.updateChecker.checkForUpdates();
    } else if (command == menu_command::quit) {
        terminate();
    } else if (command == menu_command::settings) {
        navigateToPane(WorkspacePane::general);
    } else if (command.starts_with(menu_command::panePrefix)) {
        // The text after the prefix is the pane's raw name; one that names no pane is ignored, as
        // is a command matching no branch.
        if (const auto pane =
                workspacePaneFromRaw(command.substr(menu_command::panePrefix.size()))) {
            navigateToPane(*pane);
        }
    }
    // Later, never inside the menu that is running this command: refreshing may replace it.
    dependencies_.executor.post([alive = std::weak_ptr<AppDelegate*>(alive_)] {
        if (const auto self = alive.lock()) {
            (*self)->refreshMenus();
        }
    });
}

void AppDelegate::navigateToPane(WorkspacePane pane) {
    if (!windowController_) {
        return;
    }
    windowController_->presentWindow();
    // With a bridge the navigation is its job alone; the script below is the fallback.
    if (bridge_.navigateToPane) {
        bridge_.navigateToPane(pane);
        return;
    }
    protocol::json::Json payload = protocol::json::Json::object();
    payload["pane"] = std::string(rawValue(pane));
    // The script tests for the receiver first, so on a page that has not defined it the request is
    // dropped without a script error. Serializing the payload takes care of quoting the pane name.
    windowController_->webView().evaluateJavaScript(
        "window.__slateWickReceive && window.__slateWickReceive('navigatePane', " +
        protocol::json::serializeJson(payload) + ")");
}

void AppDelegate::setPageBridge(PageBridgeSlots slots) {
    bridge_ = std::move(slots);
}

void AppDelegate::handlePageMessage(std::string_view json) {
    // A bare string (the page's own diagnostics) is a line for the log, never an action; shown
    // in part, so a page gone wrong cannot flood the log. Everything else is the bridge's to read.
    const auto first = json.find_first_not_of(" \t\r\n");
    // Looking at the first character is enough to tell a string from an object, so messages for
    // the bridge are passed on without being parsed here.
    if (first != std::string_view::npos && json[first] == '"') {
        try {
            const auto line = protocol::json::parseJson(json);
            if (line.is_string()) {
                log_.info("Page: {}", line.get<std::string>().substr(0, 300));
            }
        } catch (...) {
            // Not a string after all: nothing the page would send.
        }
        return;
    }
    if (bridge_.scriptMessage) {
        bridge_.scriptMessage(json);
        return;
    }
    handlePageMessageWithoutBridge(json);
}

void AppDelegate::handlePageMessageWithoutBridge(std::string_view json) {
    bool ready = false;
    try {
        // For example, {"action":"ready"} sets ready, while {"action":"other"}, an array or broken
        // JSON leaves it false and is logged, cut to 300 bytes.
        const auto document = protocol::json::parseJson(json);
        ready =
            document.is_object() && document.contains("action") && document["action"] == "ready";
    } catch (...) {
        // Not a message the page sends; dropped like any other unreadable one.
    }
    if (!ready) {
        log_.info("Page message without a bridge: {}", json.substr(0, 300));
        return;
    }
    log_.notice("The page is ready");
    if (windowController_) {
        // The page gets its window metrics before onPageReady runs, so that callback can count on
        // them having been applied.
        windowController_->webView().applyWindowMetrics(true);
    }
    if (onPageReady) {
        onPageReady();
    }
}

void AppDelegate::refreshMenus() {
    const auto state = MenuBarState::read(*dependencies_.coordinator, dependencies_.updateChecker);
    // Several subscriptions can fire for one change, and perform() posts a refresh as well; an
    // equal state leaves the menus alone. shownMenuState_ starts empty, so the first call never
    // matches.
    if (shownMenuState_ == state) {
        return;
    }
    shownMenuState_ = state;
    // Both menus report the chosen id to perform(), so a command acts the same from the tray and
    // from the window.
    const auto activated = [this](std::string_view id) {
        perform(id);
    };
    if (tray_) {
        tray_->setMenu(MenuBarMenu::trayMenu(state, dependencies_.strings), activated);
    }
    if (window_) {
        window_->setMenu(MenuBarMenu::windowMenu(state, dependencies_.strings), activated);
    }
}

} // namespace slatewick::shell
