#include "shell/tray/StringTable.hpp"

#include <cstdlib>

namespace slatewick::shell {
namespace {

const std::map<std::string_view, std::string_view> english{
    {"app.name", "Slatewick Nova"},
    {"menu.session", "Session"},
    {"menu.settings", "Settings…"},
    {"menu.start_session", "Start Session"},
    {"menu.stop_session", "Stop Session"},
    {"menu.display_mode", "Display Mode"},
    {"menu.display_mode.extend", "Extend Desktop"},
    {"menu.display_mode.mirror", "Mirror Display"},
    {"menu.check_updates", "Check for Updates…"},
    {"menubar.open_app", "Open Slatewick Nova"},
    {"menubar.quit_app", "Quit Slatewick Nova"},
    {"menubar.status.connected_format", "Connected to %s"},
    {"menubar.status.detected_format", "%s found on USB"},
    {"menubar.status.waiting_usb_format", "Waiting for %s on USB"},
    {"menubar.status.permissions_needed", "Permissions needed"},
    {"menubar.status.ready", "Ready"},
    {"pane.display", "Display"},
    {"pane.pencil", "Pencil"},
    {"pane.sidebar", "Sidebar"},
    {"pane.gestures", "Gestures"},
    {"pane.general", "General"},
    {"window.close", "Close"},
    {"window.minimize", "Minimise"},
    {"window.maximize", "Maximise"},
    {"window.menu", "Menu"},
};

const std::map<std::string_view, std::string_view> german{
    {"app.name", "Slatewick Nova"},
    {"menu.session", "Sitzung"},
    {"menu.settings", "Einstellungen …"},
    {"menu.start_session", "Sitzung starten"},
    {"menu.stop_session", "Sitzung beenden"},
    {"menu.display_mode", "Anzeigemodus"},
    {"menu.display_mode.extend", "Schreibtisch erweitern"},
    {"menu.display_mode.mirror", "Bildschirm spiegeln"},
    {"menu.check_updates", "Nach Updates suchen …"},
    {"menubar.open_app", "Slatewick Nova öffnen"},
    {"menubar.quit_app", "Slatewick Nova beenden"},
    {"menubar.status.connected_format", "Verbunden mit %s"},
    {"menubar.status.detected_format", "%s über USB gefunden"},
    {"menubar.status.waiting_usb_format", "Warte auf %s über USB"},
    {"menubar.status.permissions_needed", "Berechtigungen fehlen"},
    {"menubar.status.ready", "Bereit"},
    {"pane.display", "Anzeige"},
    {"pane.pencil", "Stift"},
    {"pane.sidebar", "Seitenleiste"},
    {"pane.gestures", "Gesten"},
    {"pane.general", "Allgemein"},
    {"window.close", "Schließen"},
    {"window.minimize", "Minimieren"},
    {"window.maximize", "Maximieren"},
    {"window.menu", "Menü"},
};

} // namespace

StringTable StringTable::forLanguages(const std::vector<std::string>& preferred) {
    for (const auto& language : preferred) {
        // "de", "de_AT.UTF-8", "de-CH"; "C" and "POSIX" name no language.
        const std::string_view code = std::string_view(language).substr(0, 2);
        if (code == "en" && (language.size() == 2 || language[2] == '_' || language[2] == '-' ||
                             language[2] == '.')) {
            return StringTable("en", english);
        }
        if (code == "de" && (language.size() == 2 || language[2] == '_' || language[2] == '-' ||
                             language[2] == '.')) {
            return StringTable("de", german);
        }
    }
    return StringTable("en", english);
}

std::vector<std::string> StringTable::preferredLanguages() {
    std::vector<std::string> languages;
    if (const char* list = std::getenv("LANGUAGE"); list != nullptr && *list != '\0') {
        std::string_view rest = list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            if (const auto item = rest.substr(0, colon); !item.empty()) {
                languages.emplace_back(item);
            }
            rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') {
            languages.emplace_back(value);
            break;
        }
    }
    return languages;
}

std::string StringTable::text(std::string_view key) const {
    const auto found = table_->find(key);
    return std::string(found == table_->end() ? key : found->second);
}

std::string StringTable::format(std::string_view key, std::string_view argument) const {
    std::string result = text(key);
    if (const auto at = result.find("%s"); at != std::string::npos) {
        result.replace(at, 2, argument);
    }
    return result;
}

} // namespace slatewick::shell
