// The program with its real page, against a simulated iPad behind a stand-in usbmuxd: the
// page comes up, the session starts by itself and streams, a change the iPad makes to the
// workspace is kept and sent back, and SIGTERM says goodbye to the iPad before exiting. With a
// small driver added to a copy of the page, a setting changed on the page's own control is
// saved and sent to the iPad, and the iPad's workspace change reaches what the page shows.

#include "ProgramFixture.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace slatewick::shell {
namespace {

using namespace std::chrono_literals;
using testing::Bus;
using testing::ChildProcess;
using testing::eventually;
namespace fs = std::filesystem;

constexpr auto startLimit = 60s;
const std::string defaultsName = "com.tallowfen.slatewicknova.mac.plist";

// The word after `key=` in the first line of `lines` that has it; empty when none has.
std::string valueAfter(const std::vector<std::string>& lines, const std::string& key) {
    for (const auto& line : lines) {
        const auto at = line.find(key + "=");
        if (at != std::string::npos) {
            std::istringstream rest(line.substr(at + key.size() + 1));
            std::string value;
            rest >> value;
            return value;
        }
    }
    return {};
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string decodeBase64(std::string_view text) {
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const auto value = alphabet.find(c);
        if (value == std::string_view::npos) {
            continue; // whitespace and padding
        }
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return bytes;
}

// The workspace document the defaults file keeps, as JSON; empty when it holds none.
std::string storedWorkspace(const std::string& plist) {
    const auto key = plist.find("<key>host.workspaceConfig</key>");
    if (key == std::string::npos) {
        return {};
    }
    const auto open = plist.find("<data>", key);
    const auto close = plist.find("</data>", key);
    if (open == std::string::npos || close == std::string::npos || close < open) {
        return {};
    }
    return decodeBase64(std::string_view(plist).substr(open + 6, close - open - 6));
}

// The integer the defaults file keeps under `key`; none when it keeps no integer there.
std::optional<long long> storedInteger(const std::string& plist, const std::string& key) {
    const std::string keyElement = "<key>" + key + "</key>";
    const auto at = plist.find(keyElement);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    const auto value = plist.find_first_not_of(" \t\r\n", at + keyElement.size());
    if (value == std::string::npos || plist.compare(value, 9, "<integer>") != 0) {
        return std::nullopt;
    }
    return std::strtoll(plist.c_str() + value + 9, nullptr, 10);
}

// Whether `process` wrote a line that starts with `prefix` and satisfies `holds`.
template <typename Predicate>
bool wroteLine(const ChildProcess& process, std::string_view prefix, Predicate holds) {
    for (const auto& line : process.lines()) {
        if (line.starts_with(prefix) && holds(line)) {
            return true;
        }
    }
    return false;
}

// Whether the JSON text sets `key` to true anywhere.
bool setsTrue(const std::string& json, const std::string& key) {
    const std::string quoted = "\"" + key + "\"";
    for (auto at = json.find(quoted); at != std::string::npos; at = json.find(quoted, at + 1)) {
        auto value = json.find_first_not_of(" \t\n:", at + quoted.size());
        if (value != std::string::npos && json.compare(value, 4, "true") == 0) {
            return true;
        }
    }
    return false;
}

class ProgramPageEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing::makeProgramDirectory("/tmp/swpage");
        resources = dir / "resources";
        ASSERT_FALSE(sessionBus.address.empty()) << "dbus-daemon did not start";
        // A user whose sessions start by themselves once the iPad is ready, and who once chose
        // the indigo line preview (raw value 3).
        std::ofstream(dir / "config" / defaultsName)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>host.autoStartSession</key><true/>"
               "<key>host.linePreviewColor</key><integer>3</integer></dict></plist>\n";
    }
    void TearDown() override {
        host.reset();
        usbmuxd.reset();
        ipad.reset();
        fs::remove_all(dir);
    }

    // The simulated iPad, serving standby links as the iPad application does, behind a
    // stand-in usbmuxd that announces it on USB.
    void startIPad(std::vector<std::string> options) {
        std::vector<std::string> args{testing::binaryDir + "/sim-ipad", "--standby", "identify",
                                      "--no-decode", "--keep-alive"};
        args.insert(args.end(), options.begin(), options.end());
        ipad = std::make_unique<ChildProcess>(args, ChildProcess::Environment{});
        ASSERT_TRUE(ipad->waitForLine("host-control-port=", 30s)) << ipad->output();
        const auto lines = ipad->lines();
        const auto control = valueAfter(lines, "host-control-port");
        const auto video = valueAfter(lines, "video-port");
        ASSERT_FALSE(control.empty() || video.empty()) << ipad->output();
        const auto socket = dir / "usbmuxd";
        usbmuxd = std::make_unique<ChildProcess>(
            std::vector<std::string>{testing::binaryDir + "/fake-usbmuxd", "--socket",
                                     socket.string(), "--device", "1:SIMULATED-IPAD", "--route",
                                     "1:24360:" + control, "--route", "1:24361:" + video},
            ChildProcess::Environment{});
        ASSERT_TRUE(eventually([&] { return fs::is_socket(socket); })) << usbmuxd->output();
    }

    // A copy of the program's resources, under `resources`, whose page loads the test's driver
    // ahead of its own code; the page itself is the real one.
    void copyResourcesWithDriver() {
        fs::copy(testing::sourceDir + "/resources", resources, fs::copy_options::recursive);
        const auto page = resources / "DesktopUI";
        fs::copy_file(testing::sourceDir + "/tests/shell/data/page-driver.js",
                      page / "page-driver.js");
        auto html = readFile(page / "index.html");
        const std::string pageCode = R"(<script type="module" src="js/main.js"></script>)";
        const auto at = html.find(pageCode);
        ASSERT_NE(at, std::string::npos) << html;
        html.insert(at, "<script src=\"page-driver.js\"></script>\n  ");
        std::ofstream(page / "index.html", std::ios::trunc) << html;
    }

    void startProgram(const fs::path& resources = testing::sourceDir + "/resources") {
        auto environment = testing::programEnvironment(xvfb.display(), sessionBus.address, dir);
        environment["SLATEWICK_RESOURCE_DIR"] = resources.string();
        environment["USBMUXD_SOCKET_ADDRESS"] = "UNIX:" + (dir / "usbmuxd").string();
        host =
            std::make_unique<ChildProcess>(std::vector<std::string>{testing::program}, environment);
    }

    std::string defaults() const { return readFile(dir / "config" / defaultsName); }

    fs::path dir;
    fs::path resources;
    testsupport::XvfbServer xvfb{"1920x1080x24"};
    Bus sessionBus;
    std::unique_ptr<ChildProcess> ipad;
    std::unique_ptr<ChildProcess> usbmuxd;
    std::unique_ptr<ChildProcess> host;
};

TEST_F(ProgramPageEndToEndTest, RealPageSessionWorkspacePatchAndGoodbye) {
    ASSERT_NO_FATAL_FAILURE(startIPad({"--workspace-patch", R"({"showPerformanceOverlay":true})"}));
    ASSERT_FALSE(setsTrue(storedWorkspace(defaults()), "showPerformanceOverlay"));
    startProgram();

    // The real page loads and says it is ready; the session starts by itself and streams.
    EXPECT_TRUE(host->waitForLine("The page is ready", startLimit)) << host->output();
    ASSERT_TRUE(ipad->waitForLine("streaming", startLimit)) << ipad->output() << host->output();
    EXPECT_EQ(host->count("Page message without a bridge"), 0u) << host->output();

    // The iPad's workspace patch is kept in the defaults file and the document the host sends
    // back to the iPad carries it.
    EXPECT_TRUE(eventually(
        [&] { return setsTrue(storedWorkspace(defaults()), "showPerformanceOverlay"); }, 30s))
        << defaults() << host->output();
    EXPECT_TRUE(eventually(
        [&] {
            return wroteLine(*ipad, "received workspaceConfigSync", [](const std::string& line) {
                return setsTrue(line, "showPerformanceOverlay");
            });
        },
        30s))
        << ipad->output();
    EXPECT_EQ(ipad->count("session ended"), 0u) << ipad->output() << host->output();

    // SIGTERM tells the iPad the host is going, ends the session and exits cleanly.
    host->signal(SIGTERM);
    EXPECT_EQ(host->wait(30s), 0) << host->output();
    EXPECT_TRUE(ipad->waitForLine("received hostWillTerminate", 30s)) << ipad->output();
    EXPECT_TRUE(ipad->waitForLine("session ended", 30s)) << ipad->output();
    EXPECT_TRUE(setsTrue(storedWorkspace(defaults()), "showPerformanceOverlay")) << defaults();
}

// The X server going away ends the desktop session, and the host with it, but by its own
// shutdown: the iPad's line preview change, still waiting to be saved, is written, the iPad is
// told the host is going, and the program ends with status 0.
TEST_F(ProgramPageEndToEndTest, LosingTheDisplaySavesWhatIsPendingAndSaysGoodbye) {
    ASSERT_NO_FATAL_FAILURE(startIPad({"--line-preview-on-usr1", "1"}));
    startProgram();
    ASSERT_TRUE(ipad->waitForLine("streaming", startLimit)) << ipad->output() << host->output();
    ipad->signal(SIGUSR1);
    ASSERT_TRUE(ipad->waitForLine("sent line preview", 30s)) << ipad->output();
    // Well inside the host's wait before it saves a burst of such changes.
    std::this_thread::sleep_for(30ms);
    xvfb.kill();

    EXPECT_EQ(host->wait(30s), 0) << host->output();
    EXPECT_EQ(host->count("Shutting down"), 1u) << host->output();
    EXPECT_EQ(storedInteger(defaults(), "host.linePreviewColor"), 1) << defaults();
    EXPECT_TRUE(ipad->waitForLine("received hostWillTerminate", 10s))
        << ipad->output() << host->output();
}

TEST_F(ProgramPageEndToEndTest, PageSettingReachesDefaultsAndIPadAndIPadPatchReachesPage) {
    ASSERT_NO_FATAL_FAILURE(startIPad(
        {"--workspace-patch-on-usr1", R"({"sidebarVisibility":{"showQuickKeys":false}})"}));
    ASSERT_NO_FATAL_FAILURE(copyResourcesWithDriver());
    startProgram(resources);
    // The driver's reports, as the program logs them.
    const auto pageShows = [&](const std::string& text) {
        return host->waitForLine(text, startLimit);
    };

    // The page draws the snapshot it received with the values the host read from the defaults
    // file (and the built-in default for the rest), shown and received alike.
    ASSERT_TRUE(pageShows("Page: driver: phase=")) << host->output();
    EXPECT_TRUE(pageShows("linePreviewColor=indigo/indigo showQuickKeys=true/true"))
        << host->output();
    // The window told the page where its menu button sits, and the page's start/stop button
    // keeps out of its way.
    EXPECT_TRUE(pageShows("startStopClear=true")) << host->output();
    ASSERT_TRUE(ipad->waitForLine("streaming", startLimit)) << ipad->output() << host->output();

    // Once the session streams the driver picks coral on the page's control: the host keeps it
    // in the defaults file (raw value 2), sends it to the iPad and answers with a snapshot that
    // the page draws.
    ASSERT_TRUE(pageShows("Page: driver: picked linePreviewColor=coral")) << host->output();
    EXPECT_TRUE(eventually([&] { return storedInteger(defaults(), "host.linePreviewColor") == 2; },
                           startLimit))
        << defaults() << host->output();
    EXPECT_TRUE(eventually(
        [&] {
            return wroteLine(*ipad, "received settingsSync", [](const std::string& line) {
                return line.find(" linePreviewColor=2 ") != std::string::npos;
            });
        },
        startLimit))
        << ipad->output();
    EXPECT_TRUE(pageShows("linePreviewColor=coral/coral showQuickKeys=true/true"))
        << host->output();

    // The iPad hides its quick keys: the next snapshot the page draws shows the switch off.
    ipad->signal(SIGUSR1);
    ASSERT_TRUE(ipad->waitForLine("sent workspace patch", startLimit)) << ipad->output();
    EXPECT_TRUE(pageShows("linePreviewColor=coral/coral showQuickKeys=false/false"))
        << host->output();
    EXPECT_EQ(host->count("Page message without a bridge"), 0u) << host->output();
}

} // namespace
} // namespace slatewick::shell
