// The program itself on the headless GNOME compositor with WAYLAND_DISPLAY alone, as a GNOME
// Wayland session starts it: no X display at all.

#include "platform/gnome/GnomeTestEnvironment.hpp"
#include "shell/ChildProcess.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace slatewick::testsupport {
namespace {

using namespace std::chrono_literals;
using shell::testing::ChildProcess;
namespace fs = std::filesystem;

constexpr const char* storedFrame = "100 200 900 600 0 0 1920 1080";

std::string settingsText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(GnomeHostProgramTest, StartsOnWaylandAloneAndKeepsTheFrameAnX11SessionStored) {
    ASSERT_NE(gnomeCompositor, nullptr);
    char name[] = "/tmp/swwayland-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const fs::path dir = name;
    fs::create_directories(dir / "config");
    const auto settings = dir / "config" / "com.tallowfen.slatewicknova.mac.plist";
    std::ofstream(settings) << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>NSWindow Frame SlatewickNovaMainWindow</key><string>)"
                            << storedFrame << "</string></dict></plist>\n";

    ChildProcess host(
        {std::string(SLATEWICK_BINARY_DIR) + "/bin/slatewick-host"},
        {{"DISPLAY", std::nullopt},
         {"GDK_BACKEND", std::nullopt},
         {"XDG_CONFIG_HOME", (dir / "config").string()},
         {"SLATEWICK_RESOURCE_DIR", std::string(SLATEWICK_SOURCE_DIR) + "/tests/shell/data"},
         {"USBMUXD_SOCKET_ADDRESS", "UNIX:" + (dir / "no-usbmuxd").string()},
         {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (dir / "no-system-bus").string()},
         {"LSAN_OPTIONS",
          "suppressions=" + std::string(SLATEWICK_SOURCE_DIR) + "/tests/shell/support/lsan.supp"}});
    EXPECT_TRUE(host.waitForLine("The page is ready", 60s)) << host.output();
    EXPECT_TRUE(host.waitForLine("Started", 10s)) << host.output();
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(30s), 0) << host.output();
    EXPECT_EQ(host.count("graphical session"), 0u) << host.output();

    // Saved at the end like every setting, but with the frame the X11 session left.
    const auto text = settingsText(settings);
    EXPECT_NE(text.find(storedFrame), std::string::npos) << text;
    EXPECT_NE(text.find("host."), std::string::npos) << "the settings were not saved:\n" << text;
    fs::remove_all(dir);
}

} // namespace
} // namespace slatewick::testsupport
