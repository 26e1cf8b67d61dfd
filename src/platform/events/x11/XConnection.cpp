#include "platform/events/x11/XConnection.hpp"

#include <cmath>
#include <cstdlib>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace slatewick::platform::events::x11 {
namespace {

// The pixel that contains the point: 1000.7 is in pixel 1000, -0.5 in pixel -1.
std::int16_t coordinate(double v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<std::int16_t>(std::floor(std::fmin(std::fmax(v, -32768.0), 32767.0)));
}

} // namespace

XConnection::XConnection(const std::string& display) {
    int screenNumber = 0;
    connection_ = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_) != 0) {
        xcb_disconnect(connection_);
        throw XConnectionError("cannot open the X display " + display);
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
        xcb_screen_next(&it);
    }
    root_ = it.data->root;
    const auto* ext = xcb_get_extension_data(connection_, &xcb_test_id);
    hasXTest_ = ext != nullptr && ext->present != 0;
}

XConnection::~XConnection() {
    xcb_disconnect(connection_);
}

XConnection::Size XConnection::rootSize() const {
    auto* reply =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, root_), nullptr);
    if (reply == nullptr) {
        return {};
    }
    const Size size{reply->width, reply->height};
    std::free(reply);
    return size;
}

void XConnection::motion(double x, double y) const {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, coordinate(x),
                        coordinate(y), 0);
}

void XConnection::button(std::uint8_t button, bool press) const {
    xcb_test_fake_input(connection_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void XConnection::key(std::uint8_t keycode, bool press) const {
    xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode,
                        XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void XConnection::flush() const {
    xcb_flush(connection_);
}

void XConnection::sync() const {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

} // namespace slatewick::platform::events::x11
