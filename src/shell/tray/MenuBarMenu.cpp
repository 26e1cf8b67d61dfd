#include "shell/tray/MenuBarMenu.hpp"

#include "session/HostUSBCoordinator.hpp"

namespace slatewick::shell {

using platform::MenuEntries;
using platform::MenuEntry;
using session::SessionPhase;

MenuBarState MenuBarState::read(const session::HostUSBCoordinator& coordinator,
                                const UpdateChecking& updates) {
    MenuBarState state;
    state.phase = coordinator.sessionPhase.get();
    state.modelName = coordinator.connectedDeviceModelName.get();
    state.hasScreenRecordingPermission = coordinator.hasScreenRecordingPermission.get();
    state.hasAccessibilityPermission = coordinator.hasAccessibilityPermission.get();
    state.isSessionActive = coordinator.isSessionActive();
    state.canAutoStart = coordinator.canAutoStart();
    state.displayMode = coordinator.settings.get().displayMode;
    state.update = updates.menuState();
    return state;
}

std::string MenuBarMenu::statusLine(const MenuBarState& state, const StringTable& strings) {
    const std::string name = state.modelName.value_or("iPad");
    if (state.phase == SessionPhase::streaming) {
        return strings.format("menubar.status.connected_format", name);
    }
    if (!state.hasScreenRecordingPermission || !state.hasAccessibilityPermission) {
        return strings.text("menubar.status.permissions_needed");
    }
    switch (state.phase) {
    case SessionPhase::noIPad:
    case SessionPhase::starting:
        return strings.format("menubar.status.waiting_usb_format", name);
    case SessionPhase::ipadUSBOnly:
        return strings.format("menubar.status.detected_format", name);
    default:
        return strings.text("menubar.status.ready");
    }
}

namespace {

MenuEntry action(std::string_view id, std::string label, bool enabled = true,
                 std::string shortcut = {}) {
    return {MenuEntry::Kind::action, std::string(id), std::move(label), enabled, false,
            std::move(shortcut)};
}

MenuEntry separator() {
    return {MenuEntry::Kind::separator, {}, {}, false, false, {}};
}

void appendSession(MenuEntries& entries, const MenuBarState& state, const StringTable& strings,
                   bool withShortcut) {
    const std::string shortcut = withShortcut ? "Ctrl+R" : "";
    if (state.isSessionActive) {
        entries.push_back(
            action(menu_command::stopSession, strings.text("menu.stop_session"), true, shortcut));
    } else {
        entries.push_back(action(menu_command::startSession, strings.text("menu.start_session"),
                                 state.canAutoStart, shortcut));
    }
    entries.push_back(separator());
    entries.push_back(
        {MenuEntry::Kind::label, {}, strings.text("menu.display_mode"), false, false, {}});
    const auto radio = [&](std::string_view id, const char* key, protocol::DisplayMode mode) {
        entries.push_back({MenuEntry::Kind::radio,
                           std::string(id),
                           strings.text(key),
                           true,
                           state.displayMode == mode,
                           {}});
    };
    radio(menu_command::extend, "menu.display_mode.extend", protocol::DisplayMode::extend);
    radio(menu_command::mirror, "menu.display_mode.mirror", protocol::DisplayMode::mirror);
}

void appendUpdate(MenuEntries& entries, const MenuBarState& state, const StringTable& strings) {
    if (!state.update.supported) {
        return;
    }
    entries.push_back(action(menu_command::checkForUpdates, strings.text("menu.check_updates"),
                             state.update.canCheckForUpdates && !state.update.checking));
}

} // namespace

MenuEntries MenuBarMenu::trayMenu(const MenuBarState& state, const StringTable& strings) {
    MenuEntries entries;
    entries.push_back({MenuEntry::Kind::label, {}, statusLine(state, strings), false, false, {}});
    entries.push_back(separator());
    appendSession(entries, state, strings, false);
    entries.push_back(separator());
    entries.push_back(action(menu_command::openWindow, strings.text("menubar.open_app")));
    appendUpdate(entries, state, strings);
    entries.push_back(separator());
    entries.push_back(action(menu_command::quit, strings.text("menubar.quit_app")));
    return entries;
}

MenuEntries MenuBarMenu::windowMenu(const MenuBarState& state, const StringTable& strings) {
    MenuEntries entries;
    appendSession(entries, state, strings, true);
    entries.push_back(separator());
    entries.push_back(
        action(menu_command::settings, strings.text("menu.settings"), true, "Ctrl+,"));
    entries.push_back(separator());
    for (const auto pane : allWorkspacePanes) {
        entries.push_back(action(paneCommand(pane), strings.text(titleKey(pane)), true,
                                 std::string("Ctrl+") + shortcutDigit(pane)));
    }
    if (state.update.supported) {
        entries.push_back(separator());
        appendUpdate(entries, state, strings);
    }
    // Without a tray host (stock GNOME has none) this is the only way to end the program.
    entries.push_back(separator());
    entries.push_back(action(menu_command::quit, strings.text("menubar.quit_app"), true, "Ctrl+Q"));
    return entries;
}

std::optional<std::string> MenuBarMenu::shortcutCommand(const platform::webview::KeyPress& press,
                                                        const MenuBarState& state) {
    if (!press.control || press.alt || press.shift) {
        return std::nullopt;
    }
    for (const auto pane : allWorkspacePanes) {
        if (press.keysym == static_cast<std::uint32_t>(shortcutDigit(pane))) {
            return paneCommand(pane);
        }
    }
    if (press.keysym == 'r') {
        return std::string(state.isSessionActive ? menu_command::stopSession
                                                 : menu_command::startSession);
    }
    if (press.keysym == ',') {
        return std::string(menu_command::settings);
    }
    if (press.keysym == 'q') {
        return std::string(menu_command::quit);
    }
    return std::nullopt;
}

std::string MenuBarMenu::paneCommand(WorkspacePane pane) {
    return std::string(menu_command::panePrefix) + std::string(rawValue(pane));
}

} // namespace slatewick::shell
