// The autostart entry as the desktop reads it: written, parsed back by GIO's desktop-entry
// reader, switched off by the keys the desktops use, and removed.

#include "platform/desktop/xdg/XdgAutostartLoginItem.hpp"

#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace slatewick::platform {
namespace {

class AutostartTest : public ::testing::Test {
protected:
    AutostartTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "autostart.XXXXXX");
        root = ::mkdtemp(pattern.data());
    }
    ~AutostartTest() override { std::filesystem::remove_all(root); }

    XdgAutostartLoginItem item(const std::filesystem::path& executable) const {
        return XdgAutostartLoginItem(root / "autostart",
                                     {"com.tallowfen.slatewicknova", "Slatewick Nova", executable});
    }

    std::filesystem::path root;
};

TEST_F(AutostartTest, TheEntryIsReadBackByTheDesktopAndRemovedWhenSwitchedOff) {
    // The reader accepts an entry only when its program exists. A "%" is written as "%%" as
    // the format says, but GIO looks the program up before expanding it, so no path has one.
    for (const std::string relative : {"bin/slatewick-host", "Slatewick Nova/bin/slatewick-host",
                                       R"(a"b/$HOME/`x`/back\slash/slatewick-host)"}) {
        SCOPED_TRACE(relative);
        const auto executable = (root / relative).string();
        std::filesystem::create_directories(std::filesystem::path(executable).parent_path());
        const auto launched = root / "launched";
        std::filesystem::remove(launched);
        std::ofstream(executable) << "#!/bin/sh\nprintf '%s' \"$0\" > '" << launched.string()
                                  << ".tmp' && mv '" << launched.string() << ".tmp' '"
                                  << launched.string() << "'\n";
        std::filesystem::permissions(executable, std::filesystem::perms::owner_all);
        auto login = item(executable);
        EXPECT_FALSE(login.isEnabled());
        ASSERT_EQ(login.setEnabled(true), std::nullopt);
        EXPECT_TRUE(login.isEnabled());
        EXPECT_EQ(std::filesystem::status(login.entryPath()).permissions() &
                      std::filesystem::perms::others_read,
                  std::filesystem::perms::others_read);

        std::unique_ptr<GDesktopAppInfo, decltype(&g_object_unref)> info(
            g_desktop_app_info_new_from_filename(login.entryPath().c_str()), g_object_unref);
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(g_app_info_get_name(G_APP_INFO(info.get())), "Slatewick Nova");
        // Launched as a desktop starts it at login, the program sees its own path.
        GError* error = nullptr;
        ASSERT_TRUE(g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &error))
            << (error ? error->message : "");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(launched) && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::ifstream in(launched);
        const std::string argument((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(argument, executable);

        // Writing again replaces the entry and leaves no temporary file behind.
        ASSERT_EQ(login.setEnabled(true), std::nullopt);
        EXPECT_EQ(
            std::distance(std::filesystem::directory_iterator(login.entryPath().parent_path()),
                          std::filesystem::directory_iterator()),
            1);
        ASSERT_EQ(login.setEnabled(false), std::nullopt);
        EXPECT_FALSE(std::filesystem::exists(login.entryPath()));
        EXPECT_FALSE(login.isEnabled());
        // Off twice is still off.
        EXPECT_EQ(login.setEnabled(false), std::nullopt);
    }
}

TEST_F(AutostartTest, AnEntrySwitchedOffByTheDesktopCountsAsOff) {
    const auto login = item("/usr/bin/slatewick-host");
    std::filesystem::create_directories(root / "autostart");
    for (const auto& [text, enabled] : std::vector<std::pair<std::string, bool>>{
             {"[Desktop Entry]\nType=Application\nHidden=true\n", false},
             {"[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n", false},
             {"[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true},
             {"[Desktop Entry]\n# Hidden=true\nHidden=false\n", true},
         }) {
        SCOPED_TRACE(text);
        std::ofstream(login.entryPath()) << text;
        EXPECT_EQ(login.isEnabled(), enabled);
    }
}

TEST_F(AutostartTest, AFolderThatCannotBeMadeIsReportedAndLeavesItOff) {
    std::ofstream(root / "file") << "x";
    XdgAutostartLoginItem login(root / "file" / "autostart", {"id", "Name", "/bin/true"});
    const auto failure = login.setEnabled(true);
    ASSERT_TRUE(failure);
    EXPECT_NE(failure->find("autostart"), std::string::npos) << *failure;
    EXPECT_FALSE(login.isEnabled());
    EXPECT_TRUE(XdgAutostartLoginItem({}, {"id", "Name", "/bin/true"}).setEnabled(true));
}

} // namespace
} // namespace slatewick::platform
