// The host's own window as the desktop shows it: an X window whose toolkit application id is
// the host's. A pencil action while it is active must post nothing, and the application before
// it keeps its chords.

#include "core/KeyPhase.hpp"
#include "core/MacVirtualKeyCode.hpp"
#include "input/ActiveWindowAppMonitor.hpp"
#include "input/HostApplicationID.hpp"
#include "input/fake/RecordingKeyboardEventInjector.hpp"
#include "platform/activewindow/x11/X11ActiveWindowSource.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "platform/fake/MemoryDefaultsStore.hpp"
#include "session/HostSettingsStore.hpp"
#include "session/PencilActionDispatcher.hpp"
#include "support/XvfbServer.hpp"

#include "support/XAtom.hpp"
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace slatewick::session {
namespace {

using protocol::ActionPhase;
using protocol::PencilActionKind;

class PencilActionOwnWindowX11Test : public ::testing::Test {
protected:
    void SetUp() override {
        x_ = xcb_connect(server_.display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(x_), 0);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(x_)).data->root;
        source_ = platform::X11ActiveWindowSource::open(
            executor_, server_.display(),
            platform::DesktopEntryIndex(std::vector<std::filesystem::path>{}));
        ASSERT_NE(source_, nullptr);
        monitor_ = std::make_unique<input::ActiveWindowAppMonitor>(
            *source_, std::string(input::hostApplicationID));
        dispatcher_ = std::make_unique<PencilActionDispatcher>(*monitor_, keyboard_);
        settings_.pencilShortcuts.doubleTap =
            input::PencilBinding::builtin(input::PencilBinding::Preset::undo);
        settings_.pencilShortcuts.scenarios.clear();
    }
    void TearDown() override {
        dispatcher_.reset();
        monitor_.reset();
        source_.reset();
        if (x_ != nullptr) {
            xcb_disconnect(x_);
        }
    }

    xcb_atom_t atom(const char* name) { return slatewick::testing::internAtom(x_, name); }
    // A window of an application with a toolkit id, as GTK marks its windows.
    xcb_window_t applicationWindow(std::string_view id, std::uint32_t pid) {
        const auto window = xcb_generate_id(x_);
        xcb_create_window(x_, XCB_COPY_FROM_PARENT, window, root_, 0, 0, 10, 10, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window, atom("_GTK_APPLICATION_ID"),
                            atom("UTF8_STRING"), 8, static_cast<std::uint32_t>(id.size()),
                            id.data());
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"),
                            XCB_ATOM_CARDINAL, 32, 1, &pid);
        return window;
    }
    // Plays the window manager's part.
    void activate(xcb_window_t window) {
        xcb_change_property(x_, XCB_PROP_MODE_REPLACE, root_, atom("_NET_ACTIVE_WINDOW"),
                            XCB_ATOM_WINDOW, 32, 1, &window);
        std::free(xcb_get_input_focus_reply(x_, xcb_get_input_focus(x_), nullptr));
    }
    std::size_t doubleTap() {
        keyboard_.shortcuts.clear();
        dispatcher_->dispatch({PencilActionKind::doubleTap, ActionPhase::ended, 0}, resolver_, 1,
                              settings_);
        return keyboard_.shortcuts.size();
    }

    const testsupport::XvfbServer server_{"640x480x24"};
    xcb_connection_t* x_ = nullptr;
    xcb_window_t root_ = 0;
    platform::ManualExecutor executor_;
    std::unique_ptr<platform::X11ActiveWindowSource> source_;
    std::unique_ptr<input::ActiveWindowAppMonitor> monitor_;
    input::RecordingKeyboardEventInjector keyboard_;
    input::PencilShortcutResolver resolver_;
    std::unique_ptr<PencilActionDispatcher> dispatcher_;
    platform::MemoryDefaultsStore defaults_;
    HostSettings settings_ = HostSettingsStore(defaults_).loadSettings();
};

TEST_F(PencilActionOwnWindowX11Test, TheHostsOwnWindowGetsNoPencilChord) {
    const auto paint = applicationWindow("org.inkscape.Inkscape", 4242);
    const auto own =
        applicationWindow(input::hostApplicationID, static_cast<std::uint32_t>(getpid()));

    activate(paint);
    ASSERT_EQ(doubleTap(), 1u);
    EXPECT_EQ(keyboard_.shortcuts[0].keyCode, core::MacVirtualKeyCode::z);
    EXPECT_EQ(keyboard_.shortcuts[0].modifiers, core::ModifierMask::command());

    activate(own);
    // The desktop names the window with the very id the monitor was given as its own.
    const auto front = monitor_->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, monitor_->ownBundleID());
    EXPECT_EQ(doubleTap(), 0u);
    EXPECT_EQ(monitor_->currentApp().bundleIdentifier, "org.inkscape.Inkscape");

    activate(paint);
    EXPECT_EQ(doubleTap(), 1u);
}

} // namespace
} // namespace slatewick::session
