// The Debian package built from this build tree, as a user gets it: its files, its control
// data, the validators a distribution runs on desktop entries and AppStream metadata, and the
// installed program finding its page in its own prefix.

#include "ProgramFixture.hpp"
#include "support/XAtom.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace slatewick::shell {
namespace {

using namespace std::chrono_literals;
using testing::Bus;
using testing::ChildProcess;
namespace fs = std::filesystem;

// Builds the Debian package once, unpacks it without installing it, and checks the result as
// files, as control data, through external validators and by running the program from the unpacked
// tree. SetUpTestSuite fills the shared directory with "out", "root" and "control", and the check
// functions read from there, so they depend on it having succeeded. The tools go through run,
// which returns status and output together. The last check starts its own X server, bus and tray
// host and looks at the program's window and tray icon.
constexpr const char* appID = "com.tallowfen.SlatewickNova";

// The status is empty when the process did not end within the limit, so comparing it with 0 fails
// for a timeout as well as for an error exit.
struct Run {
    std::optional<int> status;
    std::string output;
};

// Input is closed at once so that a tool that reads it sees the end and does not wait. Output is
// collected after the exit, with a limit of its own for text that is still arriving.
Run run(std::vector<std::string> args, const ChildProcess::Environment& environment = {},
        std::chrono::seconds limit = 120s) {
    ChildProcess process(std::move(args), environment);
    process.closeInput();
    Run result;
    result.status = process.wait(limit);
    process.waitForEndOfOutput(10s);
    result.output = process.output();
    return result;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Whether the program's main window carries an icon (_NET_WM_ICON) for the window list.
bool windowHasIcon(const std::string& display, pid_t pid) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto pidAtom = slatewick::testing::internAtom(c, "_NET_WM_PID");
    const auto iconAtom = slatewick::testing::internAtom(c, "_NET_WM_ICON");
    // Asks for one 32-bit item, which is enough to read a process id and to show that an icon
    // exists without fetching its pixels. A missing property, a wrong type or a vanished window
    // gives an empty value.
    const auto property = [&](xcb_window_t window, xcb_atom_t atom) {
        auto* reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        std::optional<std::uint32_t> value;
        if (reply != nullptr && xcb_get_property_value_length(reply) >= 4) {
            value = *static_cast<std::uint32_t*>(xcb_get_property_value(reply));
        }
        std::free(reply);
        return value;
    };
    bool found = false;
    // The icon may be set some time after the window appears, so the tree is read afresh up to 100
    // times with pauses of 100 ms, about 10 seconds in all.
    for (int attempt = 0; attempt < 100 && !found; ++attempt) {
        auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        const auto* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            // Both properties must be on the same window. An empty value never equals the process
            // id, so windows without one are passed over.
            found = property(children[i], pidAtom) == static_cast<std::uint32_t>(pid) &&
                    property(children[i], iconAtom).has_value();
        }
        std::free(tree);
        if (!found) {
            std::this_thread::sleep_for(100ms);
        }
    }
    xcb_disconnect(c);
    return found;
}

class InstalledPackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = testing::makeProgramDirectory("/tmp/swpkg");
        // The output goes to the test's directory and not to the build tree. The limit is 240
        // seconds, twice the default, because this step makes the whole package.
        const auto built =
            run({"cpack", "--config", std::string(SLATEWICK_BINARY_DIR) + "/CPackConfig.cmake",
                 "-B", (dir / "out").string()},
                {}, 240s);
        ASSERT_EQ(built.status, 0) << built.output;
        for (const auto& entry : fs::directory_iterator(dir / "out")) {
            if (entry.path().extension() == ".deb") {
                package = entry.path();
            }
        }
        ASSERT_FALSE(package.empty()) << built.output;
        // "-x" unpacks the installed files and "-e" the control files with the maintainer scripts.
        // Neither runs those scripts nor touches the system's package database.
        const auto extracted = run({"dpkg-deb", "-x", package.string(), (dir / "root").string()});
        ASSERT_EQ(extracted.status, 0) << extracted.output;
        const auto control = run({"dpkg-deb", "-e", package.string(), (dir / "control").string()});
        ASSERT_EQ(control.status, 0) << control.output;
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    // An ASSERT inside one of these checks returns from that check alone. The test body then goes
    // on to the next, so a missing postinst does not keep the validators from running.
    void checkHoldsTheProgramItsFilesAndTheUinputRule();
    void checkControlDataNamesItsLibrariesUsbmuxdAndReloadsUdev();
    void checkDesktopEntryAndMetadataPassTheirValidators();
    void checkTheInstalledProgramRunsAndFindsItsPageInItsPrefix();

    // Static because the suite's set-up and tear-down run without a fixture object, and because
    // the one package serves the whole suite.
    static inline fs::path dir;
    static inline fs::path package;
};

void InstalledPackageTest::checkHoldsTheProgramItsFilesAndTheUinputRule() {
    const auto listing = run({"dpkg-deb", "-c", package.string()});
    ASSERT_EQ(listing.status, 0);
    const fs::path root = dir / "root";
    const std::string id = appID;
    std::vector<std::string> expected{
        "usr/bin/slatewick-host",
        "usr/share/slatewick-nova/DesktopUI/index.html",
        "usr/share/slatewick-nova/DesktopUI/pencil-scenarios.json",
        "usr/share/slatewick-nova/help/input-access.html",
        "usr/share/applications/" + id + ".desktop",
        "usr/share/metainfo/" + id + ".metainfo.xml",
        "usr/share/icons/hicolor/scalable/apps/" + id + ".svg",
        "usr/share/icons/hicolor/symbolic/apps/" + id + "-symbolic.svg",
        "usr/lib/udev/rules.d/60-slatewick-uinput.rules",
        "usr/lib/modules-load.d/slatewick-uinput.conf",
    };
    // The size "16" gives "usr/share/icons/hicolor/16x16/apps/com.tallowfen.SlatewickNova.png".
    for (const char* size : {"16", "24", "32", "48", "64", "128", "256", "512"}) {
        expected.push_back("usr/share/icons/hicolor/" + std::string(size) + "x" + size + "/apps/" +
                           id + ".png");
    }
    for (const auto& file : expected) {
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file << "\n" << listing.output;
    }
    // Nothing of the self-updating layout, the tools or the tests.
    for (const char* absent : {"slatewick-nova-launcher", "fake-usbmuxd", "sim-ipad", "_tests",
                               "x86_64-linux-gnu", "render-icons"}) {
        // Searched as plain text in the whole listing, so the name is caught in any directory and
        // also as part of a longer name.
        EXPECT_EQ(listing.output.find(absent), std::string::npos) << absent;
    }
    EXPECT_NE(readText(root / "usr/lib/udev/rules.d/60-slatewick-uinput.rules")
                  .find(R"(KERNEL=="uinput", SUBSYSTEM=="misc", TAG+="uaccess")"),
              std::string::npos);
    // The newlines on both sides demand a line of its own, so a mention inside a comment does not
    // count. The word also cannot be the file's first line, as a newline has to come before it.
    EXPECT_NE(readText(root / "usr/lib/modules-load.d/slatewick-uinput.conf").find("\nuinput\n"),
              std::string::npos);

    // Stripped: no symbol table or debug information.
    const auto sections = run({"readelf", "-S", (root / "usr/bin/slatewick-host").string()});
    EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos);
    EXPECT_EQ(sections.output.find(".symtab"), std::string::npos);
}

void InstalledPackageTest::checkControlDataNamesItsLibrariesUsbmuxdAndReloadsUdev() {
    const auto control = readText(dir / "control" / "control");
    EXPECT_NE(control.find("Package: slatewick-nova"), std::string::npos) << control;
    EXPECT_NE(control.find("Recommends: usbmuxd"), std::string::npos) << control;
    // From the libraries the program links, as dpkg-shlibdeps found them.
    for (const char* library : {"libwebkit2gtk-4.1", "libavcodec", "libayatana-appindicator3"}) {
        EXPECT_NE(control.find(library), std::string::npos) << library << "\n" << control;
    }
    const auto postinst = dir / "control" / "postinst";
    ASSERT_TRUE(fs::exists(postinst));
    // dpkg executes the script directly, so the file needs its execute bit as well as the right
    // content.
    EXPECT_NE(fs::status(postinst).permissions() & fs::perms::owner_exec, fs::perms::none);
    const auto script = readText(postinst);
    EXPECT_NE(script.find("udevadm control --reload-rules"), std::string::npos) << script;
    EXPECT_NE(script.find("udevadm trigger --name-match=uinput"), std::string::npos) << script;
    // "sh -n" parses the script without running it, so a syntax error shows here while udev on the
    // test machine is left alone.
    EXPECT_EQ(run({"sh", "-n", postinst.string()}).status, 0);
}

void InstalledPackageTest::checkDesktopEntryAndMetadataPassTheirValidators() {
    const fs::path share = dir / "root/usr/share";
    const auto entry = share / "applications" / (std::string(appID) + ".desktop");
    const auto desktop = run({"desktop-file-validate", entry.string()});
    EXPECT_EQ(desktop.status, 0) << desktop.output;
    // The validator can print warnings and hints and still exit with 0, so its output must be
    // empty too.
    EXPECT_EQ(desktop.output, "") << desktop.output;
    const auto text = readText(entry);
    // The trailing newline fixes the end of the value: "Exec=slatewick-host %U" would not match.
    // StartupWMClass is what a desktop uses to tie the running window to this entry.
    for (const char* line : {"Exec=slatewick-host\n", "Icon=com.tallowfen.SlatewickNova\n",
                             "StartupWMClass=com.tallowfen.SlatewickNova\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    const auto metainfo =
        run({"appstreamcli", "validate", "--no-net",
             (share / "metainfo" / (std::string(appID) + ".metainfo.xml")).string()});
    EXPECT_EQ(metainfo.status, 0) << metainfo.output;
}

void InstalledPackageTest::checkTheInstalledProgramRunsAndFindsItsPageInItsPrefix() {
    const auto program = (dir / "root/usr/bin/slatewick-host").string();
    const auto version = run({program, "--version"});
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_TRUE(version.output.starts_with("Slatewick Nova ")) << version.output;

    testsupport::XvfbServer xvfb{"1280x800x24"};
    Bus bus;
    ASSERT_FALSE(bus.address.empty());
    // Started and ready before the program, so that the icon finds a tray host when it registers.
    ChildProcess watcher({"/usr/bin/python3",
                          testing::sourceDir + "/tests/shell/support/status_notifier_watcher.py"},
                         {{"DBUS_SESSION_BUS_ADDRESS", bus.address}});
    ASSERT_TRUE(watcher.waitForLine("ready", 30s)) << watcher.output();
    auto environment = testing::programEnvironment(xvfb.display(), bus.address, dir);
    // Takes the variable out of the child's environment, so the program has to find the page from
    // its own location and cannot be pointed at the source tree.
    environment["SLATEWICK_RESOURCE_DIR"] = std::nullopt;
    // The icon theme of the installed tree, as the desktop's data folders would give it.
    environment["XDG_DATA_DIRS"] = (dir / "root/usr/share").string() + ":/usr/share";
    ChildProcess host({program}, environment);
    EXPECT_TRUE(host.waitForLine("The page is ready", 60s)) << host.output();
    // Counted once the page is ready, so complaints about missing files during the launch are
    // included.
    EXPECT_EQ(host.count("were not found"), 0u) << host.output();
    EXPECT_TRUE(windowHasIcon(xvfb.display(), host.pid())) << host.output();

    // The tray asks for the symbolic icon by name, for the tray host to colour.
    ASSERT_TRUE(watcher.waitForLine("item ", 30s)) << watcher.output() << host.output();
    std::string service;
    std::string path;
    for (const auto& line : watcher.lines()) {
        if (line.starts_with("item ")) {
            // Takes the bus name and the object path that follow "item "; if the icon registered
            // more than once, the last line is used.
            std::istringstream(line.substr(5)) >> service >> path;
        }
    }
    const auto icon =
        run({"gdbus", "call", "--session", "--dest", service, "--object-path", path, "--method",
             "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "IconName"},
            {{"DBUS_SESSION_BUS_ADDRESS", bus.address}});
    // The quotes are part of the printed value, so the whole name has to match; a file path ending
    // in the same name would not.
    EXPECT_NE(icon.output.find("'com.tallowfen.SlatewickNova-symbolic'"), std::string::npos)
        << icon.output;
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(30s), 0) << host.output();
}

// One test, so that the package is built once (the build tree is not for two builds at once).
TEST_F(InstalledPackageTest, BuildsInstallsAndValidates) {
    // Stops here if the set-up found no package, before the checks use an empty path. The traces
    // below name the check in which a failure occurred.
    ASSERT_FALSE(package.empty());
    {
        SCOPED_TRACE("files");
        checkHoldsTheProgramItsFilesAndTheUinputRule();
    }
    {
        SCOPED_TRACE("control data");
        checkControlDataNamesItsLibrariesUsbmuxdAndReloadsUdev();
    }
    {
        SCOPED_TRACE("validators");
        checkDesktopEntryAndMetadataPassTheirValidators();
    }
    {
        SCOPED_TRACE("installed program");
        checkTheInstalledProgramRunsAndFindsItsPageInItsPrefix();
    }
}

} // namespace
} // namespace slatewick::shell
