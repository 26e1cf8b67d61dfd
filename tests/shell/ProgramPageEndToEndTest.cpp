// The program with its real page, against a simulated iPad behind a stand-in usbmuxd: the
// page comes up, the session starts by itself and streams, a change the iPad makes to the
// workspace is kept and sent back, and SIGTERM says goodbye to the iPad before exiting.

#include "ProgramFixture.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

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
        ASSERT_FALSE(sessionBus.address.empty()) << "dbus-daemon did not start";
        // A user whose sessions start by themselves once the iPad is ready.
        std::ofstream(dir / "config" / defaultsName)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>host.autoStartSession</key><true/></dict></plist>\n";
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

    void startProgram() {
        auto environment = testing::programEnvironment(xvfb.display(), sessionBus.address, dir);
        environment["SLATEWICK_RESOURCE_DIR"] = testing::sourceDir + "/resources";
        environment["USBMUXD_SOCKET_ADDRESS"] = "UNIX:" + (dir / "usbmuxd").string();
        host =
            std::make_unique<ChildProcess>(std::vector<std::string>{testing::program}, environment);
    }

    std::string defaults() const { return readFile(dir / "config" / defaultsName); }

    fs::path dir;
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
            for (const auto& line : ipad->lines()) {
                if (line.starts_with("received workspaceConfigSync") &&
                    setsTrue(line, "showPerformanceOverlay")) {
                    return true;
                }
            }
            return false;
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

} // namespace
} // namespace slatewick::shell
