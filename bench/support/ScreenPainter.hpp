#pragma once

#include <xcb/xcb.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

namespace slatewick::bench {

// A child process that paints the root window of an X display frame after frame, so that a
// capture of it keeps finding changed pictures while the painting's CPU counts for no side of
// a comparison. The child only connects, paints and sleeps until it is killed.
class ScreenPainter {
public:
    // Solid rectangles on the root window.
    class Canvas {
    public:
        explicit Canvas(const std::string& display)
            : conn_(xcb_connect(display.c_str(), nullptr)),
              root_(xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root),
              gc_(xcb_generate_id(conn_)) {
            xcb_create_gc(conn_, gc_, root_, 0, nullptr);
        }

        void fill(std::uint32_t colour, int x, int y, int w, int h) const {
            xcb_change_gc(conn_, gc_, XCB_GC_FOREGROUND, &colour);
            const xcb_rectangle_t r{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                                    static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h)};
            xcb_poly_fill_rectangle(conn_, root_, gc_, 1, &r);
        }

        // A round trip, so that the painting never runs ahead of the server.
        void sync() const {
            std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        }

    private:
        xcb_connection_t* conn_;
        xcb_window_t root_;
        xcb_gcontext_t gc_;
    };

    // frame(canvas, tick) paints frame number tick; the next follows `period` after the server
    // has taken it.
    template <typename Frame>
    ScreenPainter(const std::string& display, std::chrono::milliseconds period, Frame frame) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const Canvas canvas(display);
            for (std::uint32_t tick = 0;; ++tick) {
                frame(canvas, tick);
                canvas.sync();
                std::this_thread::sleep_for(period);
            }
        }
    }
    ~ScreenPainter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ScreenPainter(const ScreenPainter&) = delete;
    ScreenPainter& operator=(const ScreenPainter&) = delete;

private:
    pid_t pid_ = -1;
};

} // namespace slatewick::bench
