// The running applications of an X11 desktop, read from the client list of an Xvfb of the
// test's own; with no window manager, the test publishes the list on the root itself.

#include "platform/desktop/x11/X11RunningApplicationList.hpp"
#include "platform/fake/ManualExecutor.hpp"

#include "support/X11TestDesk.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <xcb/xcb.h>

namespace slatewick::platform {
namespace {

class X11RunningApplicationListTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(desk_.ready());
        x_ = desk_.x;
        root_ = desk_.root;
        source_ = X11ActiveWindowSource::open(executor_, desk_.display,
                                              DesktopEntryIndex({desk_.applications()}));
        ASSERT_NE(source_, nullptr);
    }
    void TearDown() override { source_.reset(); }

    xcb_atom_t atom(const char* name) { return desk_.atom(name); }

    // A window of an application: its WM_CLASS ("instance\0class\0") and maybe a toolkit id.
    xcb_window_t window(std::string_view wmClass, std::string_view gtkID = {}) {
        const auto id = desk_.makeWindow();
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            static_cast<std::uint32_t>(wmClass.size()), wmClass.data());
        if (!gtkID.empty()) {
            xcb_change_property(x_, XCB_PROP_MODE_REPLACE, id, atom("_GTK_APPLICATION_ID"),
                                atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(gtkID.size()),
                                gtkID.data());
        }
        return id;
    }
    void setAtoms(xcb_window_t window, const char* property, std::vector<xcb_atom_t> values) {
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window, atom(property), XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(values.size()), values.data());
    }
    void publishClients(std::vector<xcb_window_t> windows) {
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_CLIENT_LIST"),
                            XCB_ATOM_WINDOW, 32, static_cast<std::uint32_t>(windows.size()),
                            windows.data());
        desk_.sync();
    }

    testsupport::X11TestDesk desk_;
    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
    ManualExecutor executor_;
    std::unique_ptr<X11ActiveWindowSource> source_;
};

TEST_F(X11RunningApplicationListTest, OneEntryPerApplicationInTheOrderOfItsFirstWindow) {
    using App = RunningApplicationList::Application;
    X11RunningApplicationList list(*source_, "com.tallowfen.slatewicknova");
    EXPECT_TRUE(list.runningApplications().empty());

    const auto kritaMain = window(std::string_view("krita\0krita\0", 12));
    const auto inkscape =
        window(std::string_view("inkscape\0Inkscape\0", 18), "org.inkscape.Inkscape");
    const auto kritaTool = window(std::string_view("krita\0krita\0", 12));
    const auto host =
        window(std::string_view("slatewick\0Slatewick\0", 20), "com.tallowfen.slatewicknova");
    const auto dock = window(std::string_view("panel\0Panel\0", 12));
    setAtoms(dock, "_NET_WM_WINDOW_TYPE", {atom("_NET_WM_WINDOW_TYPE_DOCK")});
    const auto hidden = window(std::string_view("tray\0Tray\0", 10));
    setAtoms(hidden, "_NET_WM_WINDOW_TYPE", {atom("_NET_WM_WINDOW_TYPE_NORMAL")});
    setAtoms(hidden, "_NET_WM_STATE", {atom("_NET_WM_STATE_SKIP_TASKBAR")});
    // A palette first: the application is still regular through its main window.
    setAtoms(kritaTool, "_NET_WM_WINDOW_TYPE", {atom("_NET_WM_WINDOW_TYPE_UTILITY")});
    publishClients({kritaTool, inkscape, host, kritaMain, dock, hidden, 0x7FFFFF});

    EXPECT_EQ(list.runningApplications(),
              (std::vector<App>{{"Krita", "org.kde.krita", true},
                                {"Inkscape", "org.inkscape.Inkscape", true},
                                {"Panel", "Panel", false},
                                {"Tray", "Tray", false}}));
}

} // namespace
} // namespace slatewick::platform
