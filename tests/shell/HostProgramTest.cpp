// The program itself, started as a user would, on an Xvfb and session bus of the test's own,
// with a tray host and logind stood in for on the test's buses.

#include "ProgramFixture.hpp"
#include "support/XAtom.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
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
using testing::program;
using testing::sourceDir;
namespace fs = std::filesystem;

constexpr auto startLimit = 60s;

// Equality compares all four fields, so a window that has moved but not yet resized does not
// match. The stream form, such as "150,90 1000x700", is what a failed expectation prints.
struct Geometry {
    int x;
    int y;
    int width;
    int height;
    friend bool operator==(const Geometry&, const Geometry&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Geometry& g) {
        return out << g.x << "," << g.y << " " << g.width << "x" << g.height;
    }
};

// What the test looks at on the X server: the program's window by its process id.
class XClient {
public:
    // Takes the root of the first screen, whose children windowOf searches and to which geometry
    // relates its positions.
    explicit XClient(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    }
    ~XClient() { xcb_disconnect(connection_); }

    // Searches the direct children of the root window and stops at the first match. Returns
    // nothing while the window does not exist yet, so callers poll it.
    std::optional<xcb_window_t> windowOf(pid_t pid) {
        const auto pidAtom = slatewick::testing::internAtom(connection_, "_NET_WM_PID");
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        std::optional<xcb_window_t> found;
        const auto* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            // One 32-bit item is requested. A window without the property, or with one of another
            // type, yields a value length of 0 and fails the length test before the value is read.
            auto* reply = xcb_get_property_reply(
                connection_,
                xcb_get_property(connection_, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                nullptr);
            // The toolkit's hidden group leader carries the pid too; the main window has the
            // program's title.
            if (reply != nullptr && xcb_get_property_value_length(reply) == 4 &&
                *static_cast<std::uint32_t*>(xcb_get_property_value(reply)) ==
                    static_cast<std::uint32_t>(pid) &&
                title(children[i]) == "Slatewick Nova") {
                found = children[i];
            }
            std::free(reply);
        }
        std::free(tree);
        return found;
    }

    // The length argument counts 32-bit units, so 256 reads at most 1024 bytes. The value carries
    // no terminating zero, which is why the text is built from pointer and length. A window that
    // has gone away gives an empty title.
    std::string title(xcb_window_t window) {
        auto* reply = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256),
            nullptr);
        std::string text;
        if (reply != nullptr) {
            text.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        }
        std::free(reply);
        return text;
    }

    // Viewable means that the window and all its ancestors are mapped. A destroyed window gives no
    // reply and counts as not viewable, so a false result alone does not tell hiding from
    // destruction.
    bool isViewable(xcb_window_t window) {
        auto* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable = reply != nullptr && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return viewable;
    }

    // The geometry reply gives a position relative to the parent window, so the window's own
    // origin is translated to root coordinates instead. Width and height come from the geometry
    // reply and leave out the border.
    Geometry geometry(xcb_window_t window) {
        auto* geo =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        auto* at = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        Geometry result{at->dst_x, at->dst_y, geo->width, geo->height};
        std::free(geo);
        std::free(at);
        return result;
    }

    // The values must stand in the order of the mask bits, lowest first: x, y, width, height. The
    // request is only queued and flushed, so a caller has to poll geometry until the change shows.
    void configure(xcb_window_t window, Geometry g) {
        const std::uint32_t values[] = {
            static_cast<std::uint32_t>(g.x), static_cast<std::uint32_t>(g.y),
            static_cast<std::uint32_t>(g.width), static_cast<std::uint32_t>(g.height)};
        xcb_configure_window(connection_, window,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(connection_);
    }

    // What a window manager sends when the user clicks the close button.
    void askToClose(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        // Format 32 makes the server treat the data as five 32-bit items, which is how the
        // protocol atom and the timestamp below are stored.
        event.format = 32;
        event.window = window;
        event.type = slatewick::testing::internAtom(connection_, "WM_PROTOCOLS");
        event.data.data32[0] = slatewick::testing::internAtom(connection_, "WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the event to the client that created the
        // window, here the program, whether or not it selected any events.
        xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    // Ctrl held with the key of `keysym`, typed into the focused window through XTest.
    void typeWithControl(xcb_window_t window, std::uint32_t keysym) {
        // XTest input goes to whichever window has the focus, so the focus is set first. The
        // window must be viewable by then, or the server refuses the focus.
        xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        const auto control = keycodeOf(0xffe3);
        const auto key = keycodeOf(keysym);
        // Control goes down first and comes up last, so the key is pressed and released while the
        // modifier is held. Another order would deliver a plain key or leave Control stuck for
        // later input.
        for (const auto& [type, code] :
             {std::pair{XCB_KEY_PRESS, control}, std::pair{XCB_KEY_PRESS, key},
              std::pair{XCB_KEY_RELEASE, key}, std::pair{XCB_KEY_RELEASE, control}}) {
            xcb_test_fake_input(connection_, static_cast<std::uint8_t>(type), code,
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(connection_);
        // The reply itself is thrown away. Waiting for it is a round trip, after which the server
        // has handled the requests sent before it, including the fake key events.
        std::free(
            xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }

private:
    // Finds the first keycode that carries the keysym in any of its columns, or 0 if none does; 0
    // is no valid keycode in X. Latin-1 characters are their own keysyms, which is why the tests
    // can pass '3' or 'q' directly.
    xcb_keycode_t keycodeOf(std::uint32_t keysym) {
        const auto* setup = xcb_get_setup(connection_);
        // X keycodes lie between 8 and 255, so the count is at most 248 and fits the 8-bit field
        // of the request.
        const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
        auto* map = xcb_get_keyboard_mapping_reply(
            connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, count), nullptr);
        const auto* syms = xcb_get_keyboard_mapping_keysyms(map);
        xcb_keycode_t found = 0;
        for (int k = 0; k < count && found == 0; ++k) {
            for (int l = 0; l < map->keysyms_per_keycode; ++l) {
                // The table is flat, with keysyms_per_keycode entries for each keycode. With 7
                // entries per keycode and a lowest keycode of 8, index 16 * 7 + 0 = 112 is the
                // first column of keycode 24.
                if (syms[k * map->keysyms_per_keycode + l] == keysym) {
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
                    break;
                }
            }
        }
        std::free(map);
        return found;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// googletest builds a new fixture for each test, so no bus, display or directory carries over from
// one test to the next. Programs started within one test share all of them, which the restart and
// second-start tests rely on.
class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing::makeProgramDirectory("/tmp/swhost");
        ASSERT_FALSE(sessionBus.address.empty()) << "dbus-daemon did not start";
        ASSERT_FALSE(systemBus.address.empty()) << "dbus-daemon did not start";
    }
    void TearDown() override {
        programs.clear();
        logind.reset();
        watcher.reset();
        fs::remove_all(dir);
    }

    // The tray host the icon registers with.
    void startTrayHost() {
        watcher = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/python3",
                                     sourceDir + "/tests/shell/support/status_notifier_watcher.py"},
            ChildProcess::Environment{{"DBUS_SESSION_BUS_ADDRESS", sessionBus.address}});
        ASSERT_TRUE(watcher->waitForLine("ready", 30s)) << watcher->output();
    }
    void startLogind(std::vector<std::string> args = {}) {
        args.insert(args.begin(),
                    {"/usr/bin/python3", sourceDir + "/tests/shell/support/fake_logind.py"});
        logind = std::make_unique<ChildProcess>(
            args, ChildProcess::Environment{{"DBUS_SESSION_BUS_ADDRESS", systemBus.address}});
        ASSERT_TRUE(logind->waitForLine("ready", 30s)) << logind->output();
    }

    // Reads the fixture's state at the time of the call: logind and the two flags have no effect
    // on a program that is already running.
    ChildProcess::Environment environment() const {
        auto environment = testing::programEnvironment(xvfb.display(), sessionBus.address, dir);
        if (logind || systemBusWithoutLogind) {
            environment["DBUS_SYSTEM_BUS_ADDRESS"] = systemBus.address;
        }
        if (noSessionBus) {
            // Names a socket path inside the test's directory that no bus was started on, so
            // connecting to it fails.
            environment["DBUS_SESSION_BUS_ADDRESS"] =
                "unix:path=" + (dir / "no-session-bus").string();
        }
        return environment;
    }

    // The programs are held through pointers, so a reference returned earlier stays valid when a
    // second start makes the vector grow.
    ChildProcess& start(std::vector<std::string> args = {program}) {
        programs.push_back(std::make_unique<ChildProcess>(std::move(args), environment()));
        return *programs.back();
    }

    // Started and showing the page, its window found.
    xcb_window_t startShowingPage(ChildProcess& host) {
        EXPECT_TRUE(host.waitForLine("The page is ready", startLimit)) << host.output();
        std::optional<xcb_window_t> window;
        // The lookup is repeated on each poll, so the window left in the variable is the one last
        // seen. A timeout records a failure but does not stop the test; the caller then gets 0 or
        // a window that is not showing.
        EXPECT_TRUE(eventually([&] {
            window = x.windowOf(host.pid());
            return window && x.isViewable(*window);
        })) << host.output();
        return window.value_or(0);
    }

    // Chooses the bus through the environment, because --session makes gdbus read the address from
    // there. The exit status is not looked at, so callers must check the returned text. The end of
    // output is awaited after the exit so that no late text is missed.
    static std::string gdbus(const std::string& address, std::vector<std::string> args) {
        args.insert(args.begin(), {"gdbus", "call", "--session"});
        ChildProcess call(args, {{"DBUS_SESSION_BUS_ADDRESS", address}});
        call.closeInput();
        call.wait(30s);
        call.waitForEndOfOutput(30s);
        return call.output();
    }

    fs::path dir;
    testsupport::XvfbServer xvfb{"1920x1080x24"};
    // Declared after the X server because it connects to that display on construction; destruction
    // runs in reverse, so the connection closes before the server stops.
    XClient x{xvfb.display()};
    Bus sessionBus;
    Bus systemBus;
    std::unique_ptr<ChildProcess> watcher;
    std::unique_ptr<ChildProcess> logind;
    // A system bus on which nobody answers for logind.
    bool systemBusWithoutLogind = false;
    // A session bus address where nobody listens.
    bool noSessionBus = false;
    std::vector<std::unique_ptr<ChildProcess>> programs;
};

TEST_F(HostProgramTest, ShowsThePageAndTheTrayAndNavigatesPanes) {
    startTrayHost();
    auto& host = start();
    const auto window = startShowingPage(host);

    // The page heard back from native code: the window metrics after its ready.
    EXPECT_TRUE(host.waitForLine("page heard metrics", 30s)) << host.output();

    // The page's files through the scheme, as the page itself fetches them.
    EXPECT_TRUE(host.waitForLine(
        "page fetched page-data.json 200 application/json; charset=utf-8 origin=null", 30s))
        << host.output();
    EXPECT_TRUE(host.waitForLine("page fetched missing.json failed", 30s)) << host.output();

    // Ctrl+3 reaches the page as the sidebar pane.
    x.typeWithControl(window, '3');
    EXPECT_TRUE(host.waitForLine(R"(page heard navigatePane {"pane":"sidebar"})", 30s))
        << host.output();

    // The tray icon as its host sees it on the bus, its menu headed by the status line.
    ASSERT_TRUE(watcher->waitForLine("item ", 30s)) << watcher->output() << host.output();
    std::string service;
    std::string path;
    // For a line "item :1.7 /a/b", substr(5) drops "item " and leaves the bus name and the object
    // path as two words. With several such lines the last one wins.
    for (const auto& line : watcher->lines()) {
        if (line.starts_with("item ")) {
            std::istringstream words(line.substr(5));
            words >> service >> path;
        }
    }
    ASSERT_FALSE(path.empty()) << watcher->output();
    const auto title = gdbus(sessionBus.address, {"--dest", service, "--object-path", path,
                                                  "--method", "org.freedesktop.DBus.Properties.Get",
                                                  "org.kde.StatusNotifierItem", "Title"});
    EXPECT_NE(title.find("Slatewick Nova"), std::string::npos) << title;
    const auto menuPath =
        gdbus(sessionBus.address,
              {"--dest", service, "--object-path", path, "--method",
               "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
    // "(<objectpath '/org/…'>,)"
    const auto quoted = menuPath.find("objectpath '");
    ASSERT_NE(quoted, std::string::npos) << menuPath;
    // In "(<objectpath '/a/b'>,)" the marker is found at 2 and is 12 characters long, so the path
    // starts at 14. The closing quote is at 18, which gives a length of 4.
    const auto start = quoted + std::string("objectpath '").size();
    const std::string menu = menuPath.substr(start, menuPath.find('\'', start) - start);
    // The "--" ends gdbus's own options, so that -1 is not taken for one. The arguments ask for
    // the whole tree below item 0: a depth of -1 means no limit and an empty list means all
    // properties.
    const auto layout =
        gdbus(sessionBus.address, {"--dest", service, "--object-path", menu, "--method",
                                   "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]"});
    EXPECT_NE(layout.find("Waiting for iPad on USB"), std::string::npos) << layout;
    EXPECT_NE(layout.find("Quit Slatewick Nova"), std::string::npos) << layout;

    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(30s), 0) << host.output();
}

TEST_F(HostProgramTest, ClosingHidesTheWindowAndASecondStartRaisesIt) {
    auto& host = start();
    const auto window = startShowingPage(host);
    x.askToClose(window);
    ASSERT_TRUE(eventually([&] { return !x.isViewable(window); })) << host.output();
    // A zero wait asks whether the process has ended. An exit with status 0 would still count as
    // ended and fail this, because the result is tested for having a status and not for its value.
    EXPECT_FALSE(host.wait(0ms)) << "closing the window ended the program";

    auto& second = start();
    EXPECT_EQ(second.wait(startLimit), 0) << second.output();
    EXPECT_EQ(second.count("Started"), 0u) << second.output();
    // The same window id has to become viewable again, which shows that closing hid the window and
    // did not destroy it.
    EXPECT_TRUE(eventually([&] { return x.isViewable(window); })) << host.output();

    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(30s), 0) << host.output();
}

TEST_F(HostProgramTest, SleepLockAndUserSwitchingReachTheCoordinator) {
    startLogind({"locked"});
    auto& host = start();
    startShowingPage(host);
    // Locked at launch: suspended before the window was made.
    const auto lines = host.lines();
    // Gives the index of the first line that holds the text, or -1 if there is none. It searches
    // the copy taken above, so both positions refer to the same list.
    const auto at = [&](const std::string& text) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].find(text) != std::string::npos) {
                return static_cast<long>(i);
            }
        }
        return -1L;
    };
    // This has to come first and be fatal: a missing entry would give -1, which is less than any
    // real index and would let the order check below pass.
    ASSERT_GE(at("Adding suspension for locked"), 0) << host.output();
    EXPECT_LT(at("Adding suspension for locked"), at("Started"));

    const std::pair<const char*, const char*> steps[] = {
        {"sleep", "Adding suspension for sleep"},
        {"wake", "Removing suspension for sleep"},
        {"unlock", "Removing suspension for locked"},
        {"inactive", "Adding suspension for inactive"},
        {"active", "Removing suspension for inactive"},
    };
    // A command is sent after the wait for the previous one, so the states change one at a time.
    // The five expected texts differ from each other and from the entry made at launch, so one
    // step cannot pass on another's line.
    for (const auto& [command, expected] : steps) {
        logind->send(command);
        EXPECT_TRUE(host.waitForLine(expected, 30s)) << command << "\n" << host.output();
    }
    EXPECT_EQ(host.count("not followed"), 0u) << host.output();

    // Power-off shuts the coordinator down; the program waits for the session to end it.
    logind->send("shutdown");
    EXPECT_TRUE(host.waitForLine("The machine is powering off", 30s)) << host.output();
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(30s), 0) << host.output();
    // Both the power-off and the SIGTERM lead to a shutdown, and the entry must still appear once
    // in total.
    EXPECT_EQ(host.count("Shutting down"), 1u) << host.output();
}

TEST_F(HostProgramTest, WithoutSystemBusOrTrayHostItRunsAndSaysSoOnce) {
    auto& host = start();
    startShowingPage(host);
    // Waited for before the signal, since an early SIGTERM could end the program before it has
    // reported the missing tray host. The counts are taken after the exit and so cover the whole
    // run.
    ASSERT_TRUE(host.waitForLine("No tray host", 30s)) << host.output();
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(30s), 0) << host.output();
    EXPECT_EQ(host.count("No system bus"), 1u) << host.output();
    EXPECT_EQ(host.count("No tray host"), 1u) << host.output();
}

TEST_F(HostProgramTest, WithoutLogindOnTheSystemBusItRunsAndSaysSoOnce) {
    // The program gets the address of a live bus with no logind on it. The two cases have separate
    // messages, so the absence of "No system bus" is checked as well.
    systemBusWithoutLogind = true;
    auto& host = start();
    startShowingPage(host);
    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(30s), 0) << host.output();
    EXPECT_EQ(host.count("logind is not available"), 1u) << host.output();
    EXPECT_EQ(host.count("No system bus"), 0u) << host.output();
}

TEST_F(HostProgramTest, RunScriptStaysUpUntilSigtermAndTheFrameSurvivesARestart) {
    auto& host = start({sourceDir + "/scripts/run"});
    // The window is looked up by the process id of the started child, so this works only if the
    // script replaces itself with the program instead of running it as a child of its own.
    const auto window = startShowingPage(host);
    const Geometry moved{150, 90, 1000, 700};
    x.configure(window, moved);
    ASSERT_TRUE(eventually([&] { return x.geometry(window) == moved; })) << x.geometry(window);
    const auto before = x.geometry(window);
    EXPECT_FALSE(host.wait(500ms)) << host.output();
    host.signal(SIGTERM);
    // Fatal, because a first program that is still running would make the next start hand over to
    // it and exit instead of opening a window.
    ASSERT_EQ(host.wait(30s), 0) << host.output();
    EXPECT_EQ(host.count("Shutting down"), 1u);
    EXPECT_EQ(host.count("Stopped"), 1u);

    auto& again = start();
    const auto reopened = startShowingPage(again);
    // Polled because the window may become viewable before its stored position and size are
    // applied. Both programs use the fixture's directory, which is how the frame can carry over.
    EXPECT_TRUE(eventually([&] { return x.geometry(reopened) == before; }))
        << x.geometry(reopened) << " after " << before;
    again.signal(SIGTERM);
    EXPECT_EQ(again.wait(30s), 0) << again.output();
}

TEST_F(HostProgramTest, CtrlQInTheWindowEndsTheProgram) {
    // The entry about the page's files is a debug entry, so the count below needs this option; the
    // next test checks that it is absent without it.
    auto& host = start({program, "--debug"});
    const auto window = startShowingPage(host);
    EXPECT_EQ(host.count("The page's files are in " + sourceDir + "/tests/shell/data/DesktopUI"),
              1u)
        << host.output();
    x.typeWithControl(window, 'q');
    EXPECT_EQ(host.wait(30s), 0) << host.output();
    EXPECT_EQ(host.count("Shutting down"), 1u) << host.output();
}

// Without a session bus the lock finds the running instance, whose window comes forward.
TEST_F(HostProgramTest, WithoutASessionBusASecondStartRaisesTheFirst) {
    noSessionBus = true;
    auto& host = start();
    const auto window = startShowingPage(host);
    x.askToClose(window);
    ASSERT_TRUE(eventually([&] { return !x.isViewable(window); })) << host.output();

    auto& second = start();
    EXPECT_EQ(second.wait(startLimit), 0) << second.output();
    EXPECT_EQ(second.count("Started"), 0u) << second.output();
    // The second program has already exited, so the short limit only has to cover output that is
    // still being read.
    EXPECT_TRUE(second.waitForLine("Already running (process " + std::to_string(host.pid()), 5s))
        << second.output();
    EXPECT_TRUE(eventually([&] { return x.isViewable(window); })) << host.output();

    host.signal(SIGTERM);
    EXPECT_EQ(host.wait(30s), 0) << host.output();
    EXPECT_EQ(host.count("CRITICAL"), 0u) << host.output();
    // Debug entries only when asked for.
    EXPECT_EQ(host.count("The page's files are in"), 0u) << host.output();
}

// A request for information exits with 0 and a bad argument with 2. Both must be answered before
// the program looks for a display, which is why the "graphical session" message must not appear.
TEST(HostCommandLineTest, HelpVersionAndAStrayArgumentAnswerWithoutStarting) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {{"--help"}, 0, "USBMUXD_SOCKET_ADDRESS"},
        {{"--version"}, 0, "Slatewick Nova "},
        {{"notes.txt"}, 2, "slatewick-host: unexpected argument 'notes.txt'"},
        {{"--display=:5"}, 2, "slatewick-host: unknown option '--display=:5'"},
    };
    for (const auto& c : cases) {
        auto args = c.arguments;
        args.insert(args.begin(), program);
        // No display: a command-line answer never needs one.
        ChildProcess run(args, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}});
        run.closeInput();
        EXPECT_EQ(run.wait(30s), c.status) << c.arguments[0];
        run.waitForEndOfOutput(5s);
        EXPECT_NE(run.output().find(c.says), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find("CRITICAL"), std::string::npos) << run.output();
        EXPECT_EQ(run.output().find("graphical session"), std::string::npos) << run.output();
    }
}

TEST(RunScriptTest, WithoutADisplayItSaysAGraphicalSessionIsNeeded) {
    // The variable points the script at the binary under test. Status 1 sets a missing display
    // apart from the 2 that a bad argument gives.
    ChildProcess run({sourceDir + "/scripts/run"}, {{"DISPLAY", std::nullopt},
                                                    {"WAYLAND_DISPLAY", std::nullopt},
                                                    {"SLATEWICK_HOST_BINARY", program}});
    EXPECT_EQ(run.wait(30s), 1);
    run.closeInput();
    EXPECT_TRUE(run.waitForLine("graphical session", 5s)) << run.output();
}

} // namespace
} // namespace slatewick::shell
