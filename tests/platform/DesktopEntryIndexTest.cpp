#include "platform/activewindow/DesktopEntryIndex.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace slatewick::platform {
namespace {

// Desktop files in a temporary XDG_DATA_HOME and XDG_DATA_DIRS, found through the environment.
class DesktopEntryIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "desktopXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS",
               ((root_ / "flatpak").string() + ":" + (root_ / "usr").string()).c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_DATA_DIRS");
        std::filesystem::remove_all(root_);
    }
    void write(const std::string& relative, const std::string& text) {
        const auto file = root_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    static std::string entry(const std::string& name, const std::string& extra = {}) {
        return "# comment\n[Desktop Entry]\nType=Application\nName=" + name + "\n" + extra +
               "[Desktop Action new]\nName=Other\nStartupWMClass=wrong\n";
    }

    std::filesystem::path root_;
};

TEST_F(DesktopEntryIndexTest, MatchesWindowClassesToDesktopFileIds) {
    write("usr/applications/org.kde.krita.desktop", entry("Krita", "StartupWMClass=krita\n"));
    write("usr/applications/libreoffice-draw.desktop",
          entry("LibreOffice Draw", "StartupWMClass=libreoffice-draw\n"));
    write("usr/applications/blender.desktop", entry("Blender"));
    write("usr/applications/kde/okular.desktop", entry("Okular"));
    write("flatpak/applications/org.gimp.GIMP.desktop", entry("GNU Image Manipulation Program"));
    write("usr/applications/gimp.desktop", entry("Older GIMP", "StartupWMClass=oldgimp\n"));
    write("usr/applications/hidden.desktop",
          entry("Hidden", "StartupWMClass=ghost\nHidden=true\n"));
    // The user's own file hides the system's of the same id.
    write("home/applications/blender.desktop", entry("My Blender"));
    write("usr/applications/broken.desktop", "StartupWMClass=broken\n");

    DesktopEntryIndex index;
    const struct {
        const char* instance;
        const char* wmClass;
        std::optional<std::string> id;
        std::string name;
    } cases[] = {
        {"krita", "krita", "org.kde.krita", "Krita"},
        {"libreoffice", "libreoffice-draw", "libreoffice-draw", "LibreOffice Draw"},
        {"blender", "Blender", "blender", "My Blender"},
        {"okular", "kde-okular", "kde-okular", "Okular"},
        // A StartupWMClass anywhere beats an id; then the id; then the id's last part.
        {"gimp", "Gimp", "gimp", "Older GIMP"},
        {"oldgimp", "x", "gimp", "Older GIMP"},
        {"ghost", "ghost", std::nullopt, ""},
        {"wrong", "wrong", std::nullopt, ""},
        {"broken", "broken", std::nullopt, ""},
        {"", "", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const auto found = index.match(c.instance, c.wmClass);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id) << c.wmClass;
        if (found) {
            EXPECT_EQ(found->name, c.name) << c.wmClass;
        }
    }
    // Only the last part of a Flatpak id names the class.
    write("flatpak/applications/org.example.Sketch.desktop", entry("Sketch"));
    DesktopEntryIndex fresh;
    EXPECT_EQ(fresh.match("sketch", "Sketch")->id, "org.example.Sketch");
}

} // namespace
} // namespace slatewick::platform
