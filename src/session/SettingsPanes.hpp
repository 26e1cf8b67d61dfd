#pragma once

#include "platform/launch/ProgramLauncher.hpp"

#include <filesystem>
#include <optional>

namespace slatewick::session {

// Opens what a person needs to change the displays or grant the two permissions: the desktop's
// display settings where it has a panel for them, otherwise a short help page shipped with the
// application (resources/help), opened with the desktop's default viewer.
class SettingsPanes {
public:
    // `helpFolder` holds the help pages; nothing: the application's resources/help.
    explicit SettingsPanes(platform::ProgramLauncher& launcher,
                           std::optional<std::filesystem::path> helpFolder = std::nullopt);

    void openDisplaySettings();
    // How to let this user write /dev/uinput (pressure and tilt) and why XTest alone lacks them.
    void openAccessibilitySettings();
    // How screen capture works under X11 and what a Wayland session needs.
    void openScreenRecordingSettings();

private:
    bool openHelpPage(const char* name);

    platform::ProgramLauncher& launcher_;
    std::filesystem::path helpFolder_;
};

} // namespace slatewick::session
