/*
 * Opens the desktop's own display panel or a local help page by launching outside programs. The
 * help folder is settled once in the constructor, and both permission pages go straight to
 * openHelpPage().
 */
#include "session/SettingsPanes.hpp"

#include "input/ResourceFolder.hpp"

#include <string>
#include <vector>

namespace slatewick::session {

namespace {

struct Panel {
    const char* program;
    std::vector<std::string> argv;
};

// In the order they are tried: GNOME's panel, then KDE's two ways into its screen settings.
const std::vector<Panel>& displayPanels() {
    static const std::vector<Panel> panels{
        {"gnome-control-center", {"gnome-control-center", "display"}},
        {"kcmshell5", {"kcmshell5", "kcm_kscreen"}},
        {"systemsettings", {"systemsettings", "kcm_kscreen"}},
    };
    return panels;
}

} // namespace

SettingsPanes::SettingsPanes(platform::ProgramLauncher& launcher,
                             std::optional<std::filesystem::path> helpFolder)
    : launcher_(launcher) {
    // A folder given by the caller wins, even an empty one. When none is given and no resources
    // are found, helpFolder_ stays empty.
    if (helpFolder) {
        helpFolder_ = std::move(*helpFolder);
    } else if (const auto resources = input::ResourceFolder::locate()) {
        helpFolder_ = *resources / "help";
    }
}

bool SettingsPanes::openHelpPage(const char* name) {
    // Without this check, an empty folder would turn the page into a bare relative name such as
    // "displays.html".
    if (helpFolder_.empty()) {
        return false;
    }
    return launcher_.launch({"xdg-open", (helpFolder_ / name).string()});
}

void SettingsPanes::openDisplaySettings() {
    for (const auto& panel : displayPanels()) {
        // A panel that is installed but fails to launch does not end the search; the next one is
        // tried, and the help page comes last.
        if (launcher_.isInstalled(panel.program) && launcher_.launch(panel.argv)) {
            return;
        }
    }
    openHelpPage("displays.html");
}

void SettingsPanes::openAccessibilitySettings() {
    openHelpPage("input-access.html");
}

void SettingsPanes::openScreenRecordingSettings() {
    openHelpPage("screen-capture.html");
}

} // namespace slatewick::session
