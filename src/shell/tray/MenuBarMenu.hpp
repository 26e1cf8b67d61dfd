#pragma once

#include "platform/MenuEntry.hpp"
#include "platform/webview/WebWindow.hpp"
#include "protocol/DisplayMode.hpp"
#include "session/SessionPhase.hpp"
#include "shell/tray/StringTable.hpp"
#include "shell/tray/UpdateChecking.hpp"
#include "shell/window/WorkspacePane.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace slatewick::session {
class HostUSBCoordinator;
}

namespace slatewick::shell {

// The ids the menus hand back when an entry is chosen.
namespace menu_command {
inline constexpr std::string_view startSession = "session.start";
inline constexpr std::string_view stopSession = "session.stop";
inline constexpr std::string_view extend = "displayMode.extend";
inline constexpr std::string_view mirror = "displayMode.mirror";
inline constexpr std::string_view openWindow = "window.open";
inline constexpr std::string_view checkForUpdates = "updates.check";
inline constexpr std::string_view quit = "app.quit";
inline constexpr std::string_view settings = "settings";
// Followed by the pane's raw value: "pane.sidebar".
inline constexpr std::string_view panePrefix = "pane.";
} // namespace menu_command

// What the menus show, read from the coordinator's published state and the update checker.
struct MenuBarState {
    session::SessionPhase phase = session::SessionPhase::noIPad;
    std::optional<std::string> modelName;
    bool hasScreenRecordingPermission = false;
    bool hasAccessibilityPermission = false;
    bool isSessionActive = false;
    bool canAutoStart = false;
    protocol::DisplayMode displayMode = protocol::DisplayMode::extend;
    UpdateChecking::State update;

    static MenuBarState read(const session::HostUSBCoordinator& coordinator,
                             const UpdateChecking& updates);
    friend bool operator==(const MenuBarState&, const MenuBarState&) = default;
};

// The tray menu and the window's menu, built from the state as plain entries.
class MenuBarMenu {
public:
    static std::string statusLine(const MenuBarState& state, const StringTable& strings);
    // Status line, start or stop, display mode, open window, updates, quit.
    static platform::MenuEntries trayMenu(const MenuBarState& state, const StringTable& strings);
    // The session menu with its shortcut, settings, the panes, updates, quit.
    static platform::MenuEntries windowMenu(const MenuBarState& state, const StringTable& strings);
    // The command of a Ctrl shortcut (Ctrl+1 … Ctrl+5, Ctrl+R, Ctrl+,, Ctrl+Q), if it is one.
    static std::optional<std::string> shortcutCommand(const platform::webview::KeyPress& press,
                                                      const MenuBarState& state);
    static std::string paneCommand(WorkspacePane pane);
};

} // namespace slatewick::shell
