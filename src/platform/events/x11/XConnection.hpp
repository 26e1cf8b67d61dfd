#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

struct xcb_connection_t;

namespace slatewick::platform::events::x11 {

struct XConnectionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One connection to the X display for posting input through XTest. Requests may be sent from
// any thread (xcb serialises them).
class XConnection {
public:
    // Empty: $DISPLAY. Throws XConnectionError when the display cannot be opened.
    explicit XConnection(const std::string& display = {});
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    xcb_connection_t* get() const { return connection_; }
    std::uint32_t root() const { return root_; }
    bool hasXTest() const { return hasXTest_; }

    struct Size {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // The root window's current size (one round trip).
    Size rootSize() const;
    // Moves the pointer through XTest to the root pixel that contains the point.
    void motion(double x, double y) const;
    void button(std::uint8_t button, bool press) const;
    void key(std::uint8_t keycode, bool press) const;
    void flush() const;
    // Waits until the server has handled every request sent so far.
    void sync() const;

private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    bool hasXTest_ = false;
};

} // namespace slatewick::platform::events::x11
