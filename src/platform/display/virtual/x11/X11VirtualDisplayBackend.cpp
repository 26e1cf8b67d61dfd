#include "platform/display/virtual/x11/X11VirtualDisplayBackend.hpp"

#include "platform/display/X11DisplayID.hpp"
#include "platform/display/virtual/CvtTimings.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace slatewick::platform::display {

namespace {

template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);

    std::free(error);
    return error == nullptr;
}

std::uint16_t millimetres(std::int64_t pixels) {
    // 96 dpi, as the X server assumes when it has no monitor to ask.
    return static_cast<std::uint16_t>(std::max<std::int64_t>(1, pixels * 254 / 960));
}

std::atomic<std::uint32_t> nameCounter{0};

std::string uniqueName() {
    return "SlatewickNova-" + std::to_string(::getpid()) + "-" +
           std::to_string(nameCounter.fetch_add(1) + 1);
}

// RRSetMonitor sent by hand: libxcb's generated request sizes the monitor from the wrong
// layout here and sends kilobytes of stack after it, which the server refuses as BadLength
// (or, with luck, takes and drops).
xcb_void_cookie_t setMonitor(xcb_connection_t* c, xcb_window_t root,
                             const xcb_randr_monitor_info_t& info) {
    struct {
        std::uint8_t majorOpcode;
        std::uint8_t minorOpcode;
        std::uint16_t length;
        xcb_window_t window;
        xcb_randr_monitor_info_t monitor;
    } request{};
    static_assert(sizeof request == 32);
    request.minorOpcode = XCB_RANDR_SET_MONITOR;
    request.window = root;
    request.monitor = info;
    request.monitor.nOutput = 0;
    static const xcb_protocol_request_t protocol = {1, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    iovec parts[3];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    return {xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
}

struct ScreenSize {
    std::uint16_t width = 0, height = 0, mmWidth = 0, mmHeight = 0;
};

class Display final : public X11VirtualDisplay {
public:
    Display(xcb_connection_t* c, const xcb_screen_t* screen)
        : c_(c), root_(screen->root), mmWidth_(screen->width_in_millimeters),
          mmHeight_(screen->height_in_millimeters) {}

    ~Display() override {
        stopWatching();
        undo();
        xcb_disconnect(c_);
    }

    std::uint32_t displayID() const override { return displayID_; }
    VirtualDisplayRect rect() const override { return rect_; }
    std::uint32_t outputID() const override { return output_; }
    std::uint32_t crtcID() const override { return crtc_; }

    void build(std::int64_t width, std::int64_t height, double refreshHz) {
        auto version = Reply<xcb_randr_query_version_reply_t>(
            xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
        if (!version || (version->major_version == 1 && version->minor_version < 5)) {
            throw VirtualDisplayCreationError("the X server has no RandR 1.5");
        }
        if (width < 1 || height < 1 || width > std::numeric_limits<std::uint16_t>::max() ||
            height > std::numeric_limits<std::uint16_t>::max()) {
            throw VirtualDisplayCreationError("display size out of range");
        }
        auto geometry = Reply<xcb_get_geometry_reply_t>(
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
        auto range =
            Reply<xcb_randr_get_screen_size_range_reply_t>(xcb_randr_get_screen_size_range_reply(
                c_, xcb_randr_get_screen_size_range(c_, root_), nullptr));
        if (!geometry || !range) {
            throw VirtualDisplayCreationError("the X server does not describe its screen");
        }
        original_ = {geometry->width, geometry->height, mmWidth_, mmHeight_};

        // Right of everything shown now, at the top.
        std::int64_t right = 0;
        auto monitors = Reply<xcb_randr_get_monitors_reply_t>(
            xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
        if (monitors) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                right = std::max<std::int64_t>(right, it.data->x + it.data->width);
            }
        }
        rect_ = {right, 0, width, height};
        const std::int64_t newWidth = std::max<std::int64_t>(original_.width, right + width);
        const std::int64_t newHeight = std::max<std::int64_t>(original_.height, height);
        if (newWidth > range->max_width || newHeight > range->max_height) {
            throw VirtualDisplayCreationError("the screen cannot grow to hold the display");
        }
        grown_ = {static_cast<std::uint16_t>(newWidth), static_cast<std::uint16_t>(newHeight),
                  millimetres(newWidth), millimetres(newHeight)};

        try {
            if (!buildOnFreeOutput(width, height, refreshHz)) {
                buildMonitor();
            }
        } catch (...) {
            undo();
            throw;
        }
    }

    void startWatching(VirtualDisplayBackend::TerminationHandler handler) {
        handler_ = std::move(handler);
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_randr_select_input(c_, root_,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        // A round trip: once it returns the server sends us every later change, also those
        // another client makes right after the display is handed out.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            throw VirtualDisplayCreationError("no eventfd for the display's watch");
        }
        watcher_ = std::thread([this] { watch(); });
    }

private:
    // Strategy of a disconnected output that takes a new mode; false when the server has none.
    bool buildOnFreeOutput(std::int64_t width, std::int64_t height, double refreshHz) {
        auto resources = Reply<xcb_randr_get_screen_resources_current_reply_t>(
            xcb_randr_get_screen_resources_current_reply(
                c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr));
        if (!resources) {
            return false;
        }
        const xcb_timestamp_t config = resources->config_timestamp;
        const xcb_randr_output_t* outputs =
            xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int outputCount =
            xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        xcb_randr_output_t chosenOutput = 0;
        xcb_randr_crtc_t chosenCrtc = 0;
        for (int i = 0; i < outputCount && chosenOutput == 0; ++i) {
            auto info = Reply<xcb_randr_get_output_info_reply_t>(xcb_randr_get_output_info_reply(
                c_, xcb_randr_get_output_info(c_, outputs[i], config), nullptr));
            if (!info || info->connection != XCB_RANDR_CONNECTION_DISCONNECTED || info->crtc != 0) {
                continue;
            }
            const xcb_randr_crtc_t* crtcs = xcb_randr_get_output_info_crtcs(info.get());
            for (int k = 0; k < xcb_randr_get_output_info_crtcs_length(info.get()); ++k) {
                auto crtc = Reply<xcb_randr_get_crtc_info_reply_t>(xcb_randr_get_crtc_info_reply(
                    c_, xcb_randr_get_crtc_info(c_, crtcs[k], config), nullptr));
                if (crtc && crtc->mode == 0 && crtc->num_outputs == 0) {
                    chosenOutput = outputs[i];
                    chosenCrtc = crtcs[k];
                    break;
                }
            }
        }
        if (chosenOutput == 0) {
            return false;
        }

        const CvtTimings t = cvtReducedBlanking(static_cast<std::uint16_t>(width),
                                                static_cast<std::uint16_t>(height), refreshHz);
        // The server refuses a second mode of a name it holds, and a mode left by a process that
        // died stays: the name is this process's own.
        const std::string name = uniqueName();
        xcb_randr_mode_info_t mode{};
        mode.width = t.hDisplay;
        mode.height = t.vDisplay;
        mode.dot_clock = t.dotClockHz;
        mode.hsync_start = t.hSyncStart;
        mode.hsync_end = t.hSyncEnd;
        mode.htotal = t.hTotal;
        mode.vsync_start = t.vSyncStart;
        mode.vsync_end = t.vSyncEnd;
        mode.vtotal = t.vTotal;
        mode.name_len = static_cast<std::uint16_t>(name.size());
        mode.mode_flags = XCB_RANDR_MODE_FLAG_HSYNC_POSITIVE | XCB_RANDR_MODE_FLAG_VSYNC_NEGATIVE;
        auto created = Reply<xcb_randr_create_mode_reply_t>(xcb_randr_create_mode_reply(
            c_, xcb_randr_create_mode(c_, root_, mode, mode.name_len, name.c_str()), nullptr));
        if (!created) {
            throw VirtualDisplayCreationError("the X server refused the new mode");
        }
        mode_ = created->mode;
        if (!succeeded(c_, xcb_randr_add_output_mode_checked(c_, chosenOutput, mode_))) {
            throw VirtualDisplayCreationError("the output refused the new mode");
        }
        output_ = chosenOutput;
        growScreen();
        auto set = Reply<xcb_randr_set_crtc_config_reply_t>(xcb_randr_set_crtc_config_reply(
            c_,
            xcb_randr_set_crtc_config(c_, chosenCrtc, XCB_CURRENT_TIME, config,
                                      static_cast<std::int16_t>(rect_.x), 0, mode_,
                                      XCB_RANDR_ROTATION_ROTATE_0, 1, &chosenOutput),
            nullptr));
        if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
            throw VirtualDisplayCreationError("the CRTC refused the new mode");
        }
        crtc_ = chosenCrtc;
        displayID_ = x11DisplayID(output_, 0);
        return true;
    }

    // Strategy of a grown screen with a monitor over the new area.
    void buildMonitor() {
        const std::string name = uniqueName();
        auto atom = Reply<xcb_intern_atom_reply_t>(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr));
        if (!atom) {
            throw VirtualDisplayCreationError("no atom for the monitor's name");
        }
        growScreen();
        xcb_randr_monitor_info_t info{};
        info.name = atom->atom;
        info.x = static_cast<std::int16_t>(rect_.x);
        info.y = static_cast<std::int16_t>(rect_.y);
        info.width = static_cast<std::uint16_t>(rect_.width);
        info.height = static_cast<std::uint16_t>(rect_.height);
        info.width_in_millimeters = millimetres(rect_.width);
        info.height_in_millimeters = millimetres(rect_.height);
        if (!succeeded(c_, setMonitor(c_, root_, info))) {
            throw VirtualDisplayCreationError("the X server refused the monitor");
        }
        monitorName_ = atom->atom;
        displayID_ = x11DisplayID(0, monitorName_);
    }

    void growScreen() {
        if (grown_.width == original_.width && grown_.height == original_.height) {
            return;
        }
        if (!succeeded(c_, xcb_randr_set_screen_size_checked(c_, root_, grown_.width, grown_.height,
                                                             grown_.mmWidth, grown_.mmHeight))) {
            throw VirtualDisplayCreationError("the screen refused to grow");
        }
        screenGrown_ = true;
    }

    // Undoes, newest first, what build did; a step another client already undid fails quietly.
    void undo() {
        if (crtc_ != 0) {
            (void)Reply<xcb_randr_set_crtc_config_reply_t>(xcb_randr_set_crtc_config_reply(
                c_,
                xcb_randr_set_crtc_config(c_, crtc_, XCB_CURRENT_TIME, XCB_CURRENT_TIME, 0, 0, 0,
                                          XCB_RANDR_ROTATION_ROTATE_0, 0, nullptr),
                nullptr));
            crtc_ = 0;
        }
        if (monitorName_ != 0) {
            (void)succeeded(c_, xcb_randr_delete_monitor_checked(c_, root_, monitorName_));
        }
        if (screenGrown_) {
            (void)succeeded(
                c_, xcb_randr_set_screen_size_checked(c_, root_, original_.width, original_.height,
                                                      original_.mmWidth, original_.mmHeight));
            screenGrown_ = false;
        }
        if (output_ != 0 && mode_ != 0) {
            (void)succeeded(c_, xcb_randr_delete_output_mode_checked(c_, output_, mode_));
        }
        if (mode_ != 0) {
            (void)succeeded(c_, xcb_randr_destroy_mode_checked(c_, mode_));
            mode_ = 0;
        }
    }

    // Whether the display is still as we made it; runs on the watch thread.
    bool intact() {
        auto geometry = Reply<xcb_get_geometry_reply_t>(
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
        if (!geometry || geometry->width < rect_.x + rect_.width ||
            geometry->height < rect_.y + rect_.height) {
            return false;
        }
        if (crtc_ != 0) {
            auto crtc = Reply<xcb_randr_get_crtc_info_reply_t>(xcb_randr_get_crtc_info_reply(
                c_, xcb_randr_get_crtc_info(c_, crtc_, XCB_CURRENT_TIME), nullptr));
            return crtc && crtc->mode == mode_;
        }
        auto monitors = Reply<xcb_randr_get_monitors_reply_t>(
            xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 0), nullptr));
        if (!monitors) {
            return false;
        }
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            if (it.data->name == monitorName_) {
                return it.data->x == rect_.x && it.data->y == rect_.y &&
                       it.data->width == rect_.width && it.data->height == rect_.height;
            }
        }
        return false;
    }

    void watch() {
        pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_, POLLIN, 0}};
        while (true) {
            bool sawEvent = false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                sawEvent = true;
                std::free(event);
            }
            const bool lost = xcb_connection_has_error(c_) != 0;
            if (lost || (sawEvent && !intact())) {
                terminated_ = true;
                try {
                    if (handler_) {
                        handler_();
                    }
                } catch (...) {
                    // A handler's failure must not end the process from this thread.
                }
                return;
            }
            if (sawEvent) {
                // The round trips of intact() may have queued events inside xcb, which poll()
                // on the socket would never see: drain again before sleeping.
                continue;
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }

    void stopWatching() {
        if (watcher_.joinable()) {
            const std::uint64_t one = 1;
            (void)::write(wake_, &one, sizeof one);
            watcher_.join();
        }
        if (wake_ >= 0) {
            ::close(wake_);
            wake_ = -1;
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_;
    std::uint16_t mmWidth_;
    std::uint16_t mmHeight_;
    ScreenSize original_;
    ScreenSize grown_;
    VirtualDisplayRect rect_;
    std::uint32_t displayID_ = 0;
    bool screenGrown_ = false;
    xcb_randr_output_t output_ = 0;
    xcb_randr_crtc_t crtc_ = 0;
    xcb_randr_mode_t mode_ = 0;
    xcb_atom_t monitorName_ = 0;
    VirtualDisplayBackend::TerminationHandler handler_;
    std::atomic<bool> terminated_{false};
    int wake_ = -1;
    std::thread watcher_;
};

} // namespace

X11VirtualDisplayBackend::X11VirtualDisplayBackend(std::string displayName)
    : displayName_(std::move(displayName)) {}

std::unique_ptr<VirtualDisplay> X11VirtualDisplayBackend::create(std::int64_t width,
                                                                 std::int64_t height,
                                                                 double refreshHz,
                                                                 TerminationHandler onTerminated) {
    int screenNumber = 0;
    xcb_connection_t* c =
        xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        throw VirtualDisplayCreationError("cannot open the X display");
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    auto display = std::make_unique<Display>(c, roots.data);
    display->build(width, height, refreshHz);
    display->startWatching(std::move(onTerminated));
    return display;
}

} // namespace slatewick::platform::display
