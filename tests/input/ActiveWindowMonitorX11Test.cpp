#include "input/ActiveWindowAppMonitor.hpp"
#include "input/HostApplicationID.hpp"
#include "input/PencilShortcutResolver.hpp"
#include "platform/activewindow/x11/X11ActiveWindowSource.hpp"
#include "platform/fake/ManualExecutor.hpp"

#include "support/X11TestDesk.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <xcb/xcb.h>

namespace slatewick::input {
namespace {

// An Xvfb of the test's own with no window manager: the test plays the window manager's part
// and sets _NET_ACTIVE_WINDOW on the root itself.
class ActiveWindowMonitorX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desk_.ready());
        display_ = desk_.display;
        x_ = desk_.x;
        root_ = desk_.root;
        source_ = platform::X11ActiveWindowSource::open(
            executor_, display_, platform::DesktopEntryIndex({desk_.applications()}));
        ASSERT_NE(source_, nullptr);
    }

    void TearDown() override {
        monitor_.reset();
        source_.reset();
    }

    xcb_atom_t atom(const char* name) { return desk_.atom(name); }
    xcb_window_t makeWindow() { return desk_.makeWindow(); }
    void setText(xcb_window_t window, const char* property, std::string_view value,
                 const char* type = "UTF8_STRING") {
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window, atom(property), atom(type), 8,
                            static_cast<std::uint32_t>(value.size()), value.data());
    }
    void setPID(xcb_window_t window, std::uint32_t pid) {
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    void activate(xcb_window_t window) {
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &window);
        desk_.sync();
    }

    // Runs the main executor until the predicate holds; the X events arrive on a thread.
    template <typename Predicate> bool pumpUntil(Predicate predicate) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            executor_.runUntilIdle();
            if (predicate()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void startMonitor() {
        monitor_ =
            std::make_unique<ActiveWindowAppMonitor>(*source_, std::string(hostApplicationID));
        monitor_->setOnActiveAppChanged([this](const FrontmostAppMonitor::AppInfo& info) {
            reported_.push_back(info);
            resolver_.refreshRoute({info.bundleIdentifier, info.appName, info.windowTitle},
                                   monitor_->currentPID());
        });
        monitor_->startMonitoring();
    }

    testsupport::X11TestDesk desk_;
    std::string display_;
    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
    platform::ManualExecutor executor_;
    std::unique_ptr<platform::X11ActiveWindowSource> source_;
    std::unique_ptr<ActiveWindowAppMonitor> monitor_;
    std::vector<FrontmostAppMonitor::AppInfo> reported_;
    PencilShortcutResolver resolver_;
};

TEST_F(ActiveWindowMonitorX11Test, NamesTheApplicationByToolkitIdDesktopFileOrWindowClass) {
    const auto inkscape = makeWindow();
    setText(inkscape, "_GTK_APPLICATION_ID", "org.inkscape.Inkscape");
    setText(inkscape, "WM_CLASS", std::string_view("inkscape\0Inkscape\0", 18), "STRING");
    setPID(inkscape, 101);
    const auto krita = makeWindow();
    setText(krita, "WM_CLASS", std::string_view("krita\0krita\0", 12), "STRING");
    setText(krita, "_NET_WM_NAME", "picture.kra");
    setPID(krita, 102);
    const auto plain = makeWindow();
    setText(plain, "WM_CLASS", std::string_view("xterm\0XTerm\0", 12), "STRING");
    const auto own = makeWindow();
    setText(own, "_GTK_APPLICATION_ID", hostApplicationID);
    setPID(own, 104);
    activate(inkscape);

    startMonitor();
    EXPECT_EQ(monitor_->currentApp(),
              (FrontmostAppMonitor::AppInfo{"org.inkscape.Inkscape", "Inkscape", std::nullopt}));
    EXPECT_EQ(monitor_->currentPID(), 101);

    activate(krita);
    ASSERT_TRUE(pumpUntil([&] { return reported_.size() == 1; }));
    // Not a browser: no title kept.
    EXPECT_EQ(reported_.back(),
              (FrontmostAppMonitor::AppInfo{"org.kde.krita", "Krita", std::nullopt}));
    EXPECT_EQ(monitor_->currentPID(), 102);

    activate(plain);
    ASSERT_TRUE(pumpUntil([&] { return reported_.size() == 2; }));
    EXPECT_EQ(reported_.back(), (FrontmostAppMonitor::AppInfo{"XTerm", "XTerm", std::nullopt}));
    EXPECT_EQ(monitor_->currentPID(), std::nullopt);

    // The host's own window is never reported; a later activation still is.
    activate(own);
    activate(krita);
    ASSERT_TRUE(pumpUntil([&] { return reported_.size() == 3; }));
    EXPECT_EQ(reported_.back().bundleIdentifier, "org.kde.krita");
    for (const auto& info : reported_) {
        EXPECT_NE(info.bundleIdentifier, hostApplicationID);
    }
}

TEST_F(ActiveWindowMonitorX11Test, ABrowserTitleChangeReResolvesTheScenario) {
    PencilShortcuts shortcuts;
    PencilScenario board;
    board.id = "web.whiteboards";
    board.name = "Whiteboards";
    board.kind = PencilScenario::Kind::web;
    board.patterns = {"excalidraw"};
    shortcuts.scenarios = {board};

    const auto browser = makeWindow();
    setText(browser, "WM_CLASS", std::string_view("Navigator\0firefox-esr\0", 22), "STRING");
    setText(browser, "_NET_WM_NAME", "News — Mozilla Firefox");
    setPID(browser, 201);
    const auto other = makeWindow();
    setText(other, "_NET_WM_NAME", "not followed");
    setText(other, "WM_CLASS", std::string_view("xterm\0XTerm\0", 12), "STRING");
    activate(browser);
    startMonitor();
    ASSERT_EQ(monitor_->currentApp().bundleIdentifier, "firefox-esr");
    EXPECT_EQ(monitor_->currentApp().windowTitle, "News — Mozilla Firefox");
    EXPECT_EQ(monitor_->observedBrowserPID(), 201);

    const auto context = [&] {
        const auto app = monitor_->currentApp();
        return core::FrontmostAppContext{app.bundleIdentifier, app.appName, app.windowTitle};
    };
    EXPECT_EQ(PencilShortcutResolver::resolveScenario(shortcuts, context()), std::nullopt);
    resolver_.route = PencilShortcutResolver::Route{1, "firefox-esr", 201, std::nullopt, shortcuts};
    resolver_.second = {protocol::PencilActionKind::doubleTap};

    // A new title that still selects no scenario keeps the route.
    setText(browser, "_NET_WM_NAME", "Mail — Mozilla Firefox");
    xcb_flush(x_);
    ASSERT_TRUE(pumpUntil([&] { return reported_.size() == 1; }));
    EXPECT_TRUE(resolver_.route.has_value());

    setText(browser, "_NET_WM_NAME", "Board - Excalidraw — Mozilla Firefox");
    xcb_flush(x_);
    ASSERT_TRUE(pumpUntil([&] { return reported_.size() == 2; }));
    EXPECT_EQ(reported_.back().windowTitle, "Board - Excalidraw — Mozilla Firefox");
    EXPECT_FALSE(resolver_.route.has_value());
    EXPECT_TRUE(resolver_.second.empty());
    const auto found = PencilShortcutResolver::resolveScenario(shortcuts, context());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, "web.whiteboards");

    // Away from the browser its titles no longer count.
    activate(other);
    ASSERT_TRUE(pumpUntil([&] { return reported_.size() == 3; }));
    EXPECT_EQ(monitor_->observedBrowserPID(), std::nullopt);
    EXPECT_EQ(monitor_->currentApp().windowTitle, std::nullopt);
}

TEST_F(ActiveWindowMonitorX11Test, StopsCleanlyAndReportsNothingAfterwards) {
    const auto window = makeWindow();
    setText(window, "WM_CLASS", std::string_view("krita\0krita\0", 12), "STRING");
    startMonitor();
    monitor_->stopMonitoring();
    activate(window);
    // A round trip on the test's own connection: the server has sent every event by now.
    free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    executor_.runUntilIdle();
    EXPECT_TRUE(reported_.empty());
}

} // namespace
} // namespace slatewick::input
