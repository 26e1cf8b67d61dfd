/*
 * Tests whether the screen can be read by doing it once: it opens the display, asks for one pixel
 * of the root window and turns the first step that fails into a reason text.
 */
#include "platform/capture/ScreenCapturePermission.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace slatewick::platform::capture {

ScreenCapturePermission probeScreenCapture(const std::string& display) {
    const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    if (!name || *name == '\0') {
        return {false, "No X display: the screen can be captured only in an X11 session (or "
                       "with X access to a Wayland session's Xwayland)"};
    }
    // xcb_connect returns an object even when it fails, so it is owned from here on and
    // disconnected on every path.
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(
        xcb_connect(name, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(connection.get()) != 0) {
        return {false, std::string("The X display ") + name + " cannot be opened"};
    }
    const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    if (!screen) {
        return {false, std::string("The X display ") + name + " has no screen"};
    }
    // An open connection does not yet prove that GetImage is allowed, so one pixel is requested.
    const auto cookie =
        xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, 1, 1, ~0u);
    xcb_generic_error_t* error = nullptr;
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection.get(), cookie, &error), &std::free);
    std::free(error);
    if (!reply) {
        return {false, std::string("The X display ") + name + " refuses to be read"};
    }
    return {true, {}};
}

} // namespace slatewick::platform::capture
