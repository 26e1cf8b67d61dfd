#pragma once

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace slatewick::pipeline::testing {

struct Rgb {
    std::uint8_t r, g, b;
};
// Quadrants of the pattern: top left, top right, bottom left, bottom right.
constexpr Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255}, white{255, 255, 255};

// Video-range BT.709 luma of a colour, as the capture delivers it.
inline int luma(Rgb c) {
    return static_cast<int>(16 + (0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b) * 219 / 255 + 0.5);
}
constexpr int videoWhite = 235;

// Draws on the root window of the test's Xvfb with its own connection.
class Painter {
public:
    explicit Painter(const std::string& display) : conn_(xcb_connect(display.c_str(), nullptr)) {
        const auto* screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        root_ = screen->root;
        gc_ = xcb_generate_id(conn_);
        xcb_create_gc(conn_, gc_, root_, 0, nullptr);
    }
    ~Painter() { xcb_disconnect(conn_); }

    void fill(int x, int y, int w, int h, Rgb c) {
        const int rows = 16;
        std::vector<std::uint8_t> strip(static_cast<std::size_t>(w) * rows * 4);
        for (std::size_t i = 0; i < strip.size(); i += 4) {
            strip[i] = c.b;
            strip[i + 1] = c.g;
            strip[i + 2] = c.r;
            strip[i + 3] = 0;
        }
        for (int top = y; top < y + h; top += rows) {
            const int n = std::min(rows, y + h - top);
            xcb_put_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, gc_,
                          static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(n),
                          static_cast<std::int16_t>(x), static_cast<std::int16_t>(top), 0, 24,
                          static_cast<std::uint32_t>(w * n * 4), strip.data());
        }
        sync();
    }

    // Four quadrants of a 640x480 screen.
    void pattern(Rgb topLeft = red, Rgb topRight = green, Rgb bottomLeft = blue,
                 Rgb bottomRight = white) {
        fill(0, 0, 320, 240, topLeft);
        fill(320, 0, 320, 240, topRight);
        fill(0, 240, 320, 240, bottomLeft);
        fill(320, 240, 320, 240, bottomRight);
    }

    void movePointer(int x, int y) {
        xcb_warp_pointer(conn_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x),
                         static_cast<std::int16_t>(y));
        sync();
    }

private:
    void sync() {
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }

    xcb_connection_t* conn_;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
};

} // namespace slatewick::pipeline::testing
