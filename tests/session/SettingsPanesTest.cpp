#include "session/SettingsPanes.hpp"

#include "platform/launch/fake/RecordingProgramLauncher.hpp"

#include <gtest/gtest.h>

namespace slatewick::session {
namespace {

using Argv = std::vector<std::string>;

TEST(SettingsPanesTest, DisplaysOpenTheDesktopsPanelWhereThereIsOneElseTheHelpPage) {
    struct Case {
        const char* name;
        std::set<std::string> installed;
        std::set<std::string> failing;
        std::vector<Argv> launched;
    };
    const Argv help{"xdg-open", "/help/displays.html"};
    const std::vector<Case> cases{
        {"GNOME", {"gnome-control-center", "kcmshell5"}, {}, {{"gnome-control-center", "display"}}},
        {"KDE", {"kcmshell5", "systemsettings"}, {}, {{"kcmshell5", "kcm_kscreen"}}},
        {"KDE without kcmshell", {"systemsettings"}, {}, {{"systemsettings", "kcm_kscreen"}}},
        {"none", {}, {}, {help}},
        {"panel fails to start",
         {"gnome-control-center"},
         {"gnome-control-center"},
         {{"gnome-control-center", "display"}, help}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RecordingProgramLauncher launcher;
        launcher.installed = c.installed;
        launcher.failing = c.failing;
        SettingsPanes(launcher, "/help").openDisplaySettings();
        EXPECT_EQ(launcher.launched, c.launched);
    }
}

TEST(SettingsPanesTest, PermissionsOpenTheirHelpPagesAndNothingWithoutResources) {
    platform::RecordingProgramLauncher launcher;
    SettingsPanes panes(launcher, "/help");
    panes.openAccessibilitySettings();
    panes.openScreenRecordingSettings();
    EXPECT_EQ(launcher.launched, (std::vector<Argv>{{"xdg-open", "/help/input-access.html"},
                                                    {"xdg-open", "/help/screen-capture.html"}}));

    launcher.launched.clear();
    SettingsPanes(launcher, std::filesystem::path()).openScreenRecordingSettings();
    EXPECT_TRUE(launcher.launched.empty());
}

TEST(SettingsPanesTest, TheShippedHelpPagesExist) {
    const auto help = std::filesystem::path(SLATEWICK_SOURCE_DIR) / "resources" / "help";
    for (const char* page : {"displays.html", "input-access.html", "screen-capture.html"}) {
        SCOPED_TRACE(page);
        EXPECT_TRUE(std::filesystem::is_regular_file(help / page));
    }
}

} // namespace
} // namespace slatewick::session
