// A window manager treats the display the host creates as a monitor of its own: under
// openbox, a window maximised there covers exactly that display.

#include "platform/fake/ManualExecutor.hpp"
#include "session/PlatformDependencies.hpp"
#include "support/OpenboxProcess.hpp"
#include "support/XAtom.hpp"
#include "support/XvfbServer.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace slatewick::session {
namespace {

struct Rect {
    int x, y, width, height;
    friend bool operator==(const Rect&, const Rect&) = default;
    friend void PrintTo(const Rect& r, std::ostream* out) {
        *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
    }
};

// A small client of the test: one top-level window, as an application would map it.
class TestWindow {
public:
    TestWindow(const std::string& display, Rect at) : c_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_) != 0) {
            throw std::runtime_error("cannot connect to " + display);
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        window_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, static_cast<std::int16_t>(at.x),
                          static_cast<std::int16_t>(at.y), static_cast<std::uint16_t>(at.width),
                          static_cast<std::uint16_t>(at.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        // A position the user asked for, which the window manager keeps.
        std::uint32_t hints[18] = {};
        hints[0] = 1 | 4; // USPosition, PPosition
        hints[1] = static_cast<std::uint32_t>(at.x);
        hints[2] = static_cast<std::uint32_t>(at.y);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NORMAL_HINTS,
                            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~TestWindow() { xcb_disconnect(c_); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Asks the window manager to maximise the window both ways.
    void maximise() {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window_;
        event.type = testing::internAtom(c_, "_NET_WM_STATE");
        event.data.data32[0] = 1; // add
        event.data.data32[1] = testing::internAtom(c_, "_NET_WM_STATE_MAXIMIZED_VERT");
        event.data.data32[2] = testing::internAtom(c_, "_NET_WM_STATE_MAXIMIZED_HORZ");
        event.data.data32[3] = 1; // from an application
        xcb_send_event(c_, 0, root_,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(c_);
    }

    // The window with its decorations, in root coordinates, once the manager has framed it.
    std::optional<Rect> frame() {
        auto* extents = xcb_get_property_reply(
            c_,
            xcb_get_property(c_, 0, window_, testing::internAtom(c_, "_NET_FRAME_EXTENTS"),
                             XCB_ATOM_CARDINAL, 0, 4),
            nullptr);
        std::optional<Rect> result;
        if (extents != nullptr && xcb_get_property_value_length(extents) == 16) {
            const auto* e = static_cast<const std::uint32_t*>(xcb_get_property_value(extents));
            auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window_), nullptr);
            auto* origin = xcb_translate_coordinates_reply(
                c_, xcb_translate_coordinates(c_, window_, root_, 0, 0), nullptr);
            if (geometry != nullptr && origin != nullptr) {
                const int left = static_cast<int>(e[0]);
                const int right = static_cast<int>(e[1]);
                const int top = static_cast<int>(e[2]);
                const int bottom = static_cast<int>(e[3]);
                result = Rect{origin->dst_x - left, origin->dst_y - top,
                              geometry->width + left + right, geometry->height + top + bottom};
            }
            std::free(geometry);
            std::free(origin);
        }
        std::free(extents);
        return result;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
    xcb_window_t window_ = 0;
};

template <typename Predicate> bool waitFor(Predicate predicate) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(WindowManagerOnVirtualDisplayTest, AWindowMaximisedOnTheCreatedDisplayTakesItsSize) {
    testsupport::XvfbServer server("8192x4096x24");
    server.shrinkThroughAddedMode(1280, 720);
    platform::ManualExecutor executor;
    const auto desktop = makePlatformDependencies(executor, server.display());
    testsupport::OpenboxProcess openbox(server.display());

    const auto handle = desktop->virtualDisplayController->createDisplay(1280, 800, 60);
    desktop->displayManager->refreshDisplays();
    std::optional<pipeline::ActiveDisplayInfo> created;
    for (const auto& display : desktop->displayManager->displays()) {
        if (display.displayID == handle.displayID) {
            created = display;
        }
    }
    ASSERT_TRUE(created);
    const Rect monitor{static_cast<int>(created->bounds.x), static_cast<int>(created->bounds.y),
                       static_cast<int>(created->bounds.width),
                       static_cast<int>(created->bounds.height)};
    ASSERT_EQ(monitor, (Rect{1280, 0, 1280, 800}));

    TestWindow window(server.display(), {monitor.x + 100, monitor.y + 100, 300, 200});
    ASSERT_TRUE(waitFor([&] { return window.frame().has_value(); }));
    window.maximise();
    std::optional<Rect> frame;
    EXPECT_TRUE(waitFor([&] {
        frame = window.frame();
        return frame == monitor;
    })) << "the maximised frame is "
        << ::testing::PrintToString(frame);
    executor.runUntilIdle();
}

} // namespace
} // namespace slatewick::session
