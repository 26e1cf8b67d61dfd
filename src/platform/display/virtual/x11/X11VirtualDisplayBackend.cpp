/*
 * Adds one monitor to a running X server through RandR 1.5 and takes it away again. create opens a
 * connection of its own and hands it to a Display. Its build clears what a dead host left, then
 * tries a disconnected output and, failing that, stretches the CRTC of a virtual framebuffer. The
 * old CRTC state goes into a root window property before the first change, so undo, or clearStale
 * in a later process, can reverse it. From startWatching on, a thread compares the server with
 * what was built and calls the handler once if it differs or the connection is lost.
 */
#include "platform/display/virtual/x11/X11VirtualDisplayBackend.hpp"

#include "platform/display/X11DisplayID.hpp"
#include "platform/display/virtual/CvtTimings.hpp"
#include "platform/display/virtual/x11/SavedCrtcState.hpp"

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
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

namespace slatewick::platform::display {

namespace {

// xcb allocates its replies with malloc, so they have to go back through free, not delete.
template <typename T> struct FreeDeleter {
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

// Waits for the server's verdict, so each call costs a round trip. The cookie has to come from a
// checked request: the error of an unchecked one arrives as an event instead.
bool succeeded(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);

    std::free(error);
    return error == nullptr;
}

// 25.4 mm over 96 pixels, kept in integers as 254/960: 1920 pixels give 508 mm and 1080 give 285.
// One pixel would give 0 and is raised to 1; 65535 gives 17339, which still fits 16 bits.
std::uint16_t millimetres(std::int64_t pixels) {
    // 96 dpi, as the X server assumes when it has no monitor to ask.
    return static_cast<std::uint16_t>(std::max<std::int64_t>(1, pixels * 254 / 960));
}

// What the monitor and its modes are called; the server refuses a second mode of a name it
// holds, and only then does a mode get a number after it.
constexpr std::string_view ourName = "Slatewick Nova";
// Root window property recording how to put back what a display changed, written before the
// first change: a host that died leaves it, and the next one undoes that display from it.
constexpr std::string_view savedStateName = "_SLATEWICK_NOVA_SAVED_STATE";
constexpr std::uint8_t badNameError = 15;

// A prefix test, so it also finds the numbered names createMode falls back to, such as "Slatewick
// Nova 2", and any other name that begins this way.
bool isOurName(std::string_view name) {
    return name.starts_with(ourName);
}

// With onlyIfExists the server does not create a missing atom and answers none, which tells a
// reader that nobody has used the name yet. A failed request gives the same result.
xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name, bool onlyIfExists = false) {
    auto reply = Reply<xcb_intern_atom_reply_t>(
        xcb_intern_atom_reply(c,
                              xcb_intern_atom(c, onlyIfExists ? 1 : 0,
                                              static_cast<std::uint16_t>(name.size()), name.data()),
                              nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
    auto reply = Reply<xcb_get_atom_name_reply_t>(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply) {
        return {};
    }
    // The name in the reply has no terminating zero, so its length has to be passed along.
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// RRSetMonitor sent by hand: libxcb's generated request sizes the monitor from the wrong
// layout here and sends kilobytes of stack after it, which the server refuses as BadLength
// (or, with luck, takes and drops).
xcb_void_cookie_t setMonitor(xcb_connection_t* c, xcb_window_t root,
                             const xcb_randr_monitor_info_t& info,
                             const std::vector<xcb_randr_output_t>& outputs) {
    // The fixed part of the request as it goes over the wire: 8 bytes of header and window, then
    // 24 of monitor. The assertion below catches padding that would shift the fields.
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
    // Taken from the list that follows, whatever info said, because the count has to agree with
    // the request's length. One output makes 32 + 4 = 36 bytes.
    request.monitor.nOutput = static_cast<std::uint16_t>(outputs.size());
    // Two parts and no reply. xcb itself fills in the major opcode and the length, which is why
    // they stay zero above.
    static const xcb_protocol_request_t protocol = {2, &xcb_randr_id, XCB_RANDR_SET_MONITOR, 1};
    // xcb_send_request uses the two entries before the pointer it is given for its own data, so
    // ours start at index 2.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = const_cast<xcb_randr_output_t*>(outputs.data());
    parts[3].iov_len = outputs.size() * sizeof(xcb_randr_output_t);
    return {xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &protocol)};
}

// The mode of that size and rate, under our name, or under our name and the first number the
// server takes when a mode of another process (one still running) holds the name.
xcb_randr_mode_t createMode(xcb_connection_t* c, xcb_window_t root, std::uint16_t width,
                            std::uint16_t height, double refreshHz) {
    const CvtTimings t = cvtReducedBlanking(width, height, refreshHz);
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
    mode.mode_flags = XCB_RANDR_MODE_FLAG_HSYNC_POSITIVE | XCB_RANDR_MODE_FLAG_VSYNC_NEGATIVE;
    // Tries the plain name, then "Slatewick Nova 2" up to 64. Only a taken name moves on to the
    // next; any other refusal is not about the name, so it ends the loop and throws.
    for (int n = 1; n <= 64; ++n) {
        const std::string name =
            n == 1 ? std::string(ourName) : std::string(ourName) + " " + std::to_string(n);
        mode.name_len = static_cast<std::uint16_t>(name.size());
        xcb_generic_error_t* error = nullptr;
        auto created = Reply<xcb_randr_create_mode_reply_t>(xcb_randr_create_mode_reply(
            c, xcb_randr_create_mode(c, root, mode, mode.name_len, name.c_str()), &error));
        const bool nameTaken = error != nullptr && error->error_code == badNameError;
        std::free(error);
        if (created) {
            return created->mode;
        }
        if (!nameTaken) {
            break;
        }
    }
    throw VirtualDisplayCreationError("the X server refused the new mode");
}

// The request is only queued here. The server handles the requests of one connection in order, so
// the property is stored before any change requested after it, even though nothing waits for it.
void writeSavedCrtcState(xcb_connection_t* c, xcb_window_t root, const SavedCrtcState& state) {
    const auto words = state.words();
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, internAtom(c, savedStateName),
                        XCB_ATOM_INTEGER, 32, static_cast<std::uint32_t>(words.size()),
                        words.data());
}

std::optional<SavedCrtcState> readSavedCrtcState(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t atom = internAtom(c, savedStateName, true);
    if (atom == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    // Asks for up to 128 words, more than the 75 that SavedCrtcState accepts, so an overlong
    // property is still seen as too long and rejected instead of being cut to a valid size. The
    // first 0 keeps the property on the server.
    auto reply = Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom, XCB_ATOM_INTEGER, 0, 128), nullptr));
    // A missing property answers with format 0, so it ends here too.
    if (!reply || reply->format != 32) {
        return std::nullopt;
    }
    // The data lives inside the reply; from copies it out before the reply is freed. The length
    // counts bytes, hence the division by 4.
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return SavedCrtcState::from(
        {data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get()) / 4)});
}

void deleteSavedCrtcState(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t atom = internAtom(c, savedStateName, true);
    if (atom != XCB_ATOM_NONE) {
        xcb_delete_property(c, root, atom);
    }
}

// Sets the CRTC to exactly what the state says. A state with mode 0 and no outputs, as
// SavedCrtcState has by default, switches the CRTC off. The result is dropped, since callers go on
// with the rest of the cleanup either way.
void restoreCrtc(xcb_connection_t* c, const SavedCrtcState& saved) {
    (void)Reply<xcb_randr_set_crtc_config_reply_t>(xcb_randr_set_crtc_config_reply(
        c,
        xcb_randr_set_crtc_config(
            c, saved.crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, saved.x, saved.y, saved.mode,
            saved.rotation, static_cast<std::uint32_t>(saved.outputs.size()), saved.outputs.data()),
        nullptr));
}

// Undoes what a display of a host that ended without cleaning up left on the server: its
// monitors, the CRTC it changed (from the saved state), the screen's size and its modes. Our
// own process has no display then, and one host runs per desktop.
void clearStale(xcb_connection_t* c, xcb_window_t root) {
    // Read before anything is removed: it holds the name of the main display's monitor, which does
    // not begin with ours and could not be recognised otherwise.
    const auto saved = readSavedCrtcState(c, root);
    auto monitors = Reply<xcb_randr_get_monitors_reply_t>(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 0), nullptr));
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            if ((saved && it.data->name == saved->mainMonitor) ||
                isOurName(atomName(c, it.data->name))) {
                (void)succeeded(c, xcb_randr_delete_monitor_checked(c, root, it.data->name));
            }
        }
    }
    auto resources = Reply<xcb_randr_get_screen_resources_current_reply_t>(
        xcb_randr_get_screen_resources_current_reply(
            c, xcb_randr_get_screen_resources_current(c, root), nullptr));
    // Without the list neither CRTCs nor modes can be put back. The saved property stays in place,
    // so a later call can try again.
    if (!resources) {
        return;
    }
    std::vector<xcb_randr_mode_t> ours;
    {
        const auto* modes = xcb_randr_get_screen_resources_current_modes(resources.get());
        const auto* names = reinterpret_cast<const char*>(
            xcb_randr_get_screen_resources_current_names(resources.get()));
        const int count = xcb_randr_get_screen_resources_current_modes_length(resources.get());
        // All mode names come as one run of characters without separators, so each starts where
        // the lengths before it end: with lengths 8 and 16, the third name starts at 24. The
        // offset has to advance for modes that are not ours as well.
        std::size_t offset = 0;
        for (int i = 0; i < count; ++i) {
            if (isOurName(std::string_view(names + offset, modes[i].name_len))) {
                ours.push_back(modes[i].id);
            }
            offset += modes[i].name_len;
        }
    }
    // CRTCs leave our modes before anything else is undone, because the server does not let go of
    // a mode that is in use.
    if (saved) {
        restoreCrtc(c, *saved);
    }
    const auto* crtcs = xcb_randr_get_screen_resources_current_crtcs(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(resources.get()); ++i) {
        auto crtc = Reply<xcb_randr_get_crtc_info_reply_t>(xcb_randr_get_crtc_info_reply(
            c, xcb_randr_get_crtc_info(c, crtcs[i], XCB_CURRENT_TIME), nullptr));
        // Catches a CRTC still on one of our modes when there was no saved state or restoring it
        // failed. The default state turns it off.
        if (crtc && std::ranges::find(ours, crtc->mode) != ours.end()) {
            SavedCrtcState off;
            off.crtc = crtcs[i];
            restoreCrtc(c, off);
        }
    }
    // After the CRTCs, since the screen may not become smaller than the area an active CRTC
    // covers.
    if (saved) {
        (void)succeeded(c, xcb_randr_set_screen_size_checked(c, root, saved->width, saved->height,
                                                             saved->mmWidth, saved->mmHeight));
    }
    const auto* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    for (int i = 0; i < xcb_randr_get_screen_resources_current_outputs_length(resources.get());
         ++i) {
        // Nothing records which output lists which mode, so each pair is tried and refusals are
        // ignored. This has to precede the next loop: a mode that an output still lists cannot be
        // destroyed.
        for (const auto mode : ours) {
            (void)succeeded(c, xcb_randr_delete_output_mode_checked(c, outputs[i], mode));
        }
    }
    for (const auto mode : ours) {
        (void)succeeded(c, xcb_randr_destroy_mode_checked(c, mode));
    }
    // Last, so that a process dying halfway through leaves the record for the next one.
    deleteSavedCrtcState(c, root);
}

// Sizes as the screen size request takes them, in pixels and millimetres.
struct ScreenSize {
    std::uint16_t width = 0, height = 0, mmWidth = 0, mmHeight = 0;
};

// One virtual display and the connection it was made on. The order is build, startWatching,
// destruction. Each member that names something on the server stays zero until that thing may
// exist, and undo goes by these members, so it can run after a build that stopped at any step.
class Display final : public X11VirtualDisplay {
public:
    Display(xcb_connection_t* c, const xcb_screen_t* screen)
        : c_(c), root_(screen->root), mmWidth_(screen->width_in_millimeters),
          mmHeight_(screen->height_in_millimeters) {}

    // The watcher goes first: it uses the same members, and undo's own changes would look to it
    // like the system ending the display. The connection closes last because undo still sends
    // requests over it.
    ~Display() override {
        stopWatching();
        undo();
        xcb_disconnect(c_);
    }

    std::uint32_t displayID() const override { return displayID_; }
    VirtualDisplayRect rect() const override { return rect_; }
    // Zero when the output is the main display's and was only stretched to cover us as well.
    std::uint32_t outputID() const override { return ownOutput_ ? output_ : 0; }
    std::uint32_t crtcID() const override { return crtc_; }

    // Creates the display or throws with the server put back. No other display of ours may exist
    // at this point, because clearStale removes every monitor and mode that carries our name.
    void build(std::int64_t width, std::int64_t height, double refreshHz,
               const std::vector<VirtualDisplaySize>& offered) {
        auto version = Reply<xcb_randr_query_version_reply_t>(
            xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
        // 1.4 is refused, while 1.5 and any 2.x pass. Monitors as objects of their own came with
        // 1.5, and both strategies need them.
        if (!version || (version->major_version == 1 && version->minor_version < 5)) {
            throw VirtualDisplayCreationError("the X server has no RandR 1.5");
        }
        // The protocol carries sizes in 16 bits, so later casts rely on this check.
        if (width < 1 || height < 1 || width > std::numeric_limits<std::uint16_t>::max() ||
            height > std::numeric_limits<std::uint16_t>::max()) {
            throw VirtualDisplayCreationError("display size out of range");
        }
        // Before the size and the monitors are read, so that leftovers count neither as the
        // original state nor as something to be placed beside.
        clearStale(c_, root_);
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
        // The last argument asks for active monitors only, so one that shows nothing does not push
        // the display further right.
        auto monitors = Reply<xcb_randr_get_monitors_reply_t>(
            xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr));
        if (monitors) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                right = std::max<std::int64_t>(right, it.data->x + it.data->width);
            }
        }
        rect_ = {right, 0, width, height};
        // The screen grows only as far as needed. Beside a 1920x1080 monitor that fills the
        // screen, a display of 1366x1024 sits at x = 1920 and needs max(1920, 3286) by max(1080,
        // 1024), so 3286x1080.
        const std::int64_t newWidth = std::max<std::int64_t>(original_.width, right + width);
        const std::int64_t newHeight = std::max<std::int64_t>(original_.height, height);
        // The maxima are 16-bit values themselves, so passing this check also makes the casts
        // below lossless.
        if (newWidth > range->max_width || newHeight > range->max_height) {
            throw VirtualDisplayCreationError("the screen cannot grow to hold the display");
        }
        grown_ = {static_cast<std::uint16_t>(newWidth), static_cast<std::uint16_t>(newHeight),
                  millimetres(newWidth), millimetres(newHeight)};

        auto resources = Reply<xcb_randr_get_screen_resources_current_reply_t>(
            xcb_randr_get_screen_resources_current_reply(
                c_, xcb_randr_get_screen_resources_current(c_, root_), nullptr));
        if (!resources) {
            throw VirtualDisplayCreationError("the X server does not describe its outputs");
        }
        // A strategy that returns false has not changed the display setup yet, so the second can
        // start from the same resources. One that fails after its first change throws, and that is
        // what undo is for.
        try {
            if (!buildOnFreeOutput(*resources, width, height, refreshHz, offered) &&
                !buildOverTheFramebuffer(*resources, monitors.get(), refreshHz)) {
                throw VirtualDisplayCreationError(
                    "the X server has no free output for a new display, and growing its screen "
                    "would change the mode of the monitor it drives");
            }
        } catch (...) {
            undo();
            throw;
        }
    }

    // Call after a successful build: intact compares against the members build filled in. The
    // handler runs on the watcher thread, and destroying the display joins that thread, so the
    // handler must not destroy it itself.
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
        // Lets stopWatching wake the thread out of a poll that has no timeout.
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            throw VirtualDisplayCreationError("no eventfd for the display's watch");
        }
        // Started last, when the handler and the descriptor it reads are in place. If an earlier
        // step throws, there is no thread to join.
        watcher_ = std::thread([this] { watch(); });
    }

private:
    // Strategy of a disconnected output that takes a new mode; false when the server has none.
    bool buildOnFreeOutput(const xcb_randr_get_screen_resources_current_reply_t& resources,
                           std::int64_t width, std::int64_t height, double refreshHz,
                           const std::vector<VirtualDisplaySize>& offered) {
        auto* r = const_cast<xcb_randr_get_screen_resources_current_reply_t*>(&resources);
        const xcb_timestamp_t config = resources.config_timestamp;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(r);
        const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(r);
        xcb_randr_output_t chosenOutput = 0;
        xcb_randr_crtc_t chosenCrtc = 0;
        // Takes the first output that is disconnected and has a CRTC it can use that is idle.
        // Outputs whose CRTCs are all busy are passed over, and the loop condition ends the search
        // once a pair is found.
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
                // Both conditions matter: a CRTC showing a mode or still driving an output belongs
                // to someone else's setup.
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
        // Switched off again on undo, also by the next host should this one die.
        saved_.emplace();
        // The mode and the outputs keep their defaults of zero and none, which restoreCrtc takes
        // as off. Only the CRTC and the old screen size need filling in.
        saved_->crtc = chosenCrtc;
        saved_->width = original_.width;
        saved_->height = original_.height;
        saved_->mmWidth = original_.mmWidth;
        saved_->mmHeight = original_.mmHeight;
        writeSavedCrtcState(c_, root_, *saved_);
        // Has to be set before showMode, which otherwise places the CRTC at the origin.
        ownOutput_ = true;
        showMode(chosenOutput, chosenCrtc, static_cast<std::uint16_t>(width),
                 static_cast<std::uint16_t>(height), refreshHz);
        // After showMode, because offerMode adds to output_, which is set there. The display
        // already runs by then, so these modes are extras a client may switch to.
        for (const auto& size : offered) {
            offerMode(size, refreshHz);
        }
        // The physical size belongs to this display alone: a monitor over the output says it.
        addOurMonitor({chosenOutput});
        // Identified by its output; the other strategy has no output of its own and passes the
        // monitor's name instead.
        displayID_ = x11DisplayID(output_, 0);
        return true;
    }

    // Strategy of a virtual framebuffer (Xvfb and the like) without a free output: its one
    // output's CRTC takes a mode over the whole grown screen, since the server keeps the
    // pointer inside the CRTCs, and two monitors describe the parts: the main one, listing the
    // output, where the CRTC was, and ours over the new area. On a server driving a physical
    // monitor this would change the monitor's mode: false there.
    bool buildOverTheFramebuffer(const xcb_randr_get_screen_resources_current_reply_t& resources,
                                 const xcb_randr_get_monitors_reply_t* monitors, double refreshHz) {
        auto* r = const_cast<xcb_randr_get_screen_resources_current_reply_t*>(&resources);
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(r);
        const int outputCount = xcb_randr_get_screen_resources_current_outputs_length(r);
        // With several outputs there is no telling which one stands for the framebuffer. The
        // monitors are needed to know which area the main display covers.
        if (outputCount != 1 || monitors == nullptr) {
            return false;
        }
        const xcb_randr_output_t output = outputs[0];
        auto info = Reply<xcb_randr_get_output_info_reply_t>(xcb_randr_get_output_info_reply(
            c_, xcb_randr_get_output_info(c_, output, resources.config_timestamp), nullptr));
        if (!info || info->crtc == 0 || !isFramebufferOnly(*info, output)) {
            return false;
        }
        auto crtc = Reply<xcb_randr_get_crtc_info_reply_t>(xcb_randr_get_crtc_info_reply(
            c_, xcb_randr_get_crtc_info(c_, info->crtc, resources.config_timestamp), nullptr));
        // A CRTC that is switched off has no picture to extend.
        if (!crtc || crtc->mode == 0) {
            return false;
        }
        const xcb_randr_monitor_info_t* main = nullptr;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            const auto* listed = xcb_randr_monitor_info_outputs(it.data);
            // The count is checked first because a monitor may list no outputs, and then there is
            // no listed[0] to read.
            if (it.data->nOutput > 0 && listed[0] == output) {
                main = it.data;
            }
        }
        // Without it the main display's area is unknown, and stretching the CRTC would let the
        // main display swallow the new area.
        if (main == nullptr) {
            return false;
        }
        const std::string outputName(
            reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
            static_cast<std::size_t>(xcb_randr_get_output_info_name_length(info.get())));
        // The server refuses a monitor named like an output.
        const xcb_atom_t mainName = internAtom(c_, outputName + "-main");
        if (mainName == XCB_ATOM_NONE) {
            return false;
        }
        const auto* crtcOutputs = xcb_randr_get_crtc_info_outputs(crtc.get());
        // Keeps the full old configuration, unlike the free output's state, because this CRTC has
        // to return to its picture instead of going dark. The outputs are copied, so the state
        // outlives the reply.
        saved_ = SavedCrtcState{
            .crtc = info->crtc,
            .mode = crtc->mode,
            .x = crtc->x,
            .y = crtc->y,
            .rotation = crtc->rotation,
            .width = original_.width,
            .height = original_.height,
            .mmWidth = original_.mmWidth,
            .mmHeight = original_.mmHeight,
            .mainMonitor = mainName,
            .outputs = {crtcOutputs,
                        crtcOutputs + xcb_randr_get_crtc_info_outputs_length(crtc.get())},
        };
        writeSavedCrtcState(c_, root_, *saved_);

        growScreen();
        // Copies the position, size and primary flag the main display has now. Made before the
        // CRTC is stretched, so its area stays the old one: with a 1920x1080 desktop and a display
        // of 1366x1024, the CRTC asks for 3286x1080 while this monitor remains 1920x1080.
        xcb_randr_monitor_info_t mainInfo = *main;
        mainInfo.name = mainName;
        mainInfo.automatic = 0;
        if (!succeeded(c_, setMonitor(c_, root_, mainInfo, {output}))) {
            throw VirtualDisplayCreationError("the X server refused the main display's monitor");
        }
        // Noted only once the server took it, so undo does not delete a monitor that was never
        // made.
        mainMonitorName_ = mainName;
        // Lists no output: the only one belongs to the main monitor.
        addOurMonitor({});
        showMode(output, info->crtc, grown_.width, grown_.height, refreshHz);
        // Needs monitorName_, so it follows addOurMonitor.
        displayID_ = x11DisplayID(0, monitorName_);
        return true;
    }

    // An output no physical monitor is behind: no EDID and no size (Xvfb's "screen" output).
    bool isFramebufferOnly(const xcb_randr_get_output_info_reply_t& info,
                           xcb_randr_output_t output) {
        // A physical size means a real monitor has reported itself.
        if (info.mm_width != 0 || info.mm_height != 0) {
            return false;
        }
        const xcb_atom_t edid = internAtom(c_, "EDID", true);
        // An atom nobody has created means that no output on this server can have an EDID
        // property.
        if (edid == XCB_ATOM_NONE) {
            return true;
        }
        auto property =
            Reply<xcb_randr_get_output_property_reply_t>(xcb_randr_get_output_property_reply(
                c_, xcb_randr_get_output_property(c_, output, edid, XCB_ATOM_ANY, 0, 1, 0, 0),
                nullptr));
        // One word is enough to ask for, since only the presence of data counts. A property that
        // is missing or empty gives zero items.
        return !property || property->num_items == 0;
    }

    // Makes a mode of that size, adds it to the output and shows it on the CRTC, at the
    // display's place for our own output, at the origin over the whole screen otherwise.
    void showMode(xcb_randr_output_t output, xcb_randr_crtc_t crtc, std::uint16_t width,
                  std::uint16_t height, double refreshHz) {
        // Stored at once, so that undo destroys the mode even if the output refuses it.
        mode_ = createMode(c_, root_, width, height, refreshHz);
        if (!succeeded(c_, xcb_randr_add_output_mode_checked(c_, output, mode_))) {
            throw VirtualDisplayCreationError("the output refused the new mode");
        }
        // Only set once the output lists the mode; undo takes this as the sign that there is
        // something to remove from it.
        output_ = output;
        // The CRTC has to lie inside the screen, so the screen grows first. On the framebuffer
        // path it already has, and the call does nothing.
        growScreen();
        const auto x = ownOutput_ ? static_cast<std::int16_t>(rect_.x) : std::int16_t{0};
        auto set = Reply<xcb_randr_set_crtc_config_reply_t>(xcb_randr_set_crtc_config_reply(
            c_,
            xcb_randr_set_crtc_config(c_, crtc, XCB_CURRENT_TIME, XCB_CURRENT_TIME, x, 0, mode_,
                                      XCB_RANDR_ROTATION_ROTATE_0, 1, &output),
            nullptr));
        // Set before the check: a refusal may still have changed the CRTC, and undo restores it.
        crtc_ = crtc;
        if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
            throw VirtualDisplayCreationError("the CRTC refused the new mode");
        }
    }

    // One more mode the output lists; one it cannot take is left out.
    void offerMode(const VirtualDisplaySize& size, double refreshHz) {
        // The display's own size is left out because showMode has already added a mode for it. The
        // bounds also keep the casts below within 16 bits.
        if (size.width < 1 || size.height < 1 || size.width > 16384 || size.height > 16384 ||
            (size.width == rect_.width && size.height == rect_.height)) {
            return;
        }
        try {
            const xcb_randr_mode_t mode =
                createMode(c_, root_, static_cast<std::uint16_t>(size.width),
                           static_cast<std::uint16_t>(size.height), refreshHz);
            // Recorded before the output is asked, so a mode it refuses is still destroyed by
            // undo.
            offeredModes_.push_back(mode);
            (void)succeeded(c_, xcb_randr_add_output_mode_checked(c_, output_, mode));
        } catch (const VirtualDisplayCreationError&) {
            // The display works without it.
        }
    }

    void addOurMonitor(const std::vector<xcb_randr_output_t>& outputs) {
        const xcb_atom_t name = internAtom(c_, ourName);
        if (name == XCB_ATOM_NONE) {
            throw VirtualDisplayCreationError("no atom for the monitor's name");
        }
        // Zero for the rest means neither primary nor automatic; setMonitor fills in the number of
        // outputs.
        xcb_randr_monitor_info_t info{};
        info.name = name;
        info.x = static_cast<std::int16_t>(rect_.x);
        info.y = static_cast<std::int16_t>(rect_.y);
        info.width = static_cast<std::uint16_t>(rect_.width);
        info.height = static_cast<std::uint16_t>(rect_.height);
        // The size of the iPad's screen, in its orientation.
        const bool landscape = rect_.width >= rect_.height;
        // Only the longer side decides, so 1366x1024 is 180 by 118 and 1024x1366 is 118 by 180. A
        // square counts as landscape.
        info.width_in_millimeters = landscape ? 180 : 118;
        info.height_in_millimeters = landscape ? 118 : 180;
        if (!succeeded(c_, setMonitor(c_, root_, info, outputs))) {
            throw VirtualDisplayCreationError("the X server refused the monitor");
        }
        monitorName_ = name;
    }

    // May be called any number of times; only the first call that has something to change reaches
    // the server. When the display fits into the screen as it is, the flag stays false and undo
    // leaves the size alone.
    void growScreen() {
        if (screenGrown_ ||
            (grown_.width == original_.width && grown_.height == original_.height)) {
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
        // Each step clears its mark, so a second run skips what the first did. That happens when
        // build fails: it calls undo, and then the destructor does.
        if (monitorName_ != 0) {
            (void)succeeded(c_, xcb_randr_delete_monitor_checked(c_, root_, monitorName_));
            monitorName_ = 0;
        }
        // Before the screen shrinks and before the modes go, since the CRTC still uses both the
        // added area and our mode.
        if (crtc_ != 0 && saved_) {
            restoreCrtc(c_, *saved_);
            crtc_ = 0;
        }
        // After the CRTC is back: the output's own monitor then has the main display's size.
        if (mainMonitorName_ != 0) {
            (void)succeeded(c_, xcb_randr_delete_monitor_checked(c_, root_, mainMonitorName_));
            mainMonitorName_ = 0;
        }
        if (screenGrown_) {
            (void)succeeded(
                c_, xcb_randr_set_screen_size_checked(c_, root_, original_.width, original_.height,
                                                      original_.mmWidth, original_.mmHeight));
            screenGrown_ = false;
        }
        // Each mode leaves the output before it is destroyed; the server keeps one that is still
        // listed.
        for (const auto mode : offeredModes_) {
            (void)succeeded(c_, xcb_randr_delete_output_mode_checked(c_, output_, mode));
            (void)succeeded(c_, xcb_randr_destroy_mode_checked(c_, mode));
        }
        offeredModes_.clear();
        if (output_ != 0 && mode_ != 0) {
            (void)succeeded(c_, xcb_randr_delete_output_mode_checked(c_, output_, mode_));
        }
        if (mode_ != 0) {
            (void)succeeded(c_, xcb_randr_destroy_mode_checked(c_, mode_));
            mode_ = 0;
        }
        // The record goes only after everything it describes has been put back.
        if (saved_) {
            deleteSavedCrtcState(c_, root_);
            saved_.reset();
        }
        // A round trip, so the queued deletion has been handled by the server before undo returns
        // and the connection may close.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }

    // Whether the display is still as we made it; runs on the watch thread.
    bool intact() {
        auto geometry = Reply<xcb_get_geometry_reply_t>(
            xcb_get_geometry_reply(c_, xcb_get_geometry(c_, root_), nullptr));
        // A larger screen is fine, as another client may grow it; one that no longer covers the
        // display is not. A failed reply counts as changed, here and below.
        if (!geometry || geometry->width < rect_.x + rect_.width ||
            geometry->height < rect_.y + rect_.height) {
            return false;
        }
        auto crtc = Reply<xcb_randr_get_crtc_info_reply_t>(xcb_randr_get_crtc_info_reply(
            c_, xcb_randr_get_crtc_info(c_, crtc_, XCB_CURRENT_TIME), nullptr));
        // Another mode, or none, means that some other client has reconfigured the CRTC.
        if (!crtc || crtc->mode != mode_) {
            return false;
        }
        // Asks for inactive monitors as well, so ours is found whether or not the server counts it
        // as active.
        auto monitors = Reply<xcb_randr_get_monitors_reply_t>(
            xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 0), nullptr));
        if (!monitors) {
            return false;
        }
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it)) {
            if (it.data->name == monitorName_) {
                // Our monitor has to be exactly where and as large as build made it. Being moved
                // or resized ends the display just like being deleted.
                return it.data->x == rect_.x && it.data->y == rect_.y &&
                       it.data->width == rect_.width && it.data->height == rect_.height;
            }
        }
        return false;
    }

    // Sleeps until the server or stopWatching has something, then checks the state. The handler is
    // called at most once, because the thread ends right after it; a wake from stopWatching ends
    // the thread without calling it.
    void watch() {
        pollfd fds[2] = {{xcb_get_file_descriptor(c_), POLLIN, 0}, {wake_, POLLIN, 0}};
        while (true) {
            bool sawEvent = false;
            // Events are only a hint to look again, so their content is dropped. Many changes at
            // once lead to a single check.
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                sawEvent = true;
                std::free(event);
            }
            const bool lost = xcb_connection_has_error(c_) != 0;
            // A lost connection counts as the end without asking intact, whose requests could not
            // be answered any more.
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
            // An interrupted poll is not a failure; the loop goes round and waits again.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }

    void stopWatching() {
        // Also true for a watcher that has already ended by itself, which still has to be joined.
        // The write then wakes nobody, and join returns at once.
        if (watcher_.joinable()) {
            const std::uint64_t one = 1;
            (void)::write(wake_, &one, sizeof one);
            watcher_.join();
        }
        // Closed after the join, since the thread polls this descriptor until it ends. Resetting
        // it to -1 makes a second call do nothing.
        if (wake_ >= 0) {
            ::close(wake_);
            wake_ = -1;
        }
    }

    // Owned by this object from construction on, also when build fails.
    xcb_connection_t* c_;
    xcb_window_t root_;
    std::uint16_t mmWidth_;
    std::uint16_t mmHeight_;
    // The screen as it was once leftovers were cleared; undo returns to it.
    ScreenSize original_;
    ScreenSize grown_;
    VirtualDisplayRect rect_;
    std::uint32_t displayID_ = 0;
    bool screenGrown_ = false;
    // Tells the two strategies apart: true when the display has an output to itself, false when it
    // shares the framebuffer's.
    bool ownOutput_ = false;
    // The same state as in the root window property. Set means that the property has been written
    // and has to be deleted.
    std::optional<SavedCrtcState> saved_;
    xcb_atom_t mainMonitorName_ = 0;
    xcb_randr_output_t output_ = 0;
    // Nonzero from the first attempt to set the CRTC, successful or not.
    xcb_randr_crtc_t crtc_ = 0;
    xcb_randr_mode_t mode_ = 0;
    std::vector<xcb_randr_mode_t> offeredModes_;
    xcb_atom_t monitorName_ = 0;
    VirtualDisplayBackend::TerminationHandler handler_;
    std::atomic<bool> terminated_{false};
    int wake_ = -1;
    std::thread watcher_;
};

} // namespace

// Failure is silent here: without a server, or with one older than RandR 1.5, there is nothing to
// clear, and create reports the problem when a display is wanted.
X11VirtualDisplayBackend::X11VirtualDisplayBackend(std::string displayName)
    : displayName_(std::move(displayName)) {
    // What a host that died left on the server goes before anyone lists the displays.
    int screenNumber = 0;
    xcb_connection_t* c =
        xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
    if (xcb_connection_has_error(c) == 0) {
        auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
        // The screen number comes from the display name, so ":0.1" moves on by one root. The loop
        // stops early if the server has fewer screens.
        for (int i = 0; i < screenNumber && roots.rem; ++i) {
            xcb_screen_next(&roots);
        }
        auto version = Reply<xcb_randr_query_version_reply_t>(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (roots.rem && version && (version->major_version > 1 || version->minor_version >= 5)) {
            clearStale(c, roots.data->root);
            // A round trip, so the deletion queued by clearStale is handled before the connection
            // closes.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        }
    }
    xcb_disconnect(c);
}

std::unique_ptr<VirtualDisplay> X11VirtualDisplayBackend::create(std::int64_t width,
                                                                 std::int64_t height,
                                                                 double refreshHz,
                                                                 TerminationHandler onTerminated) {
    int screenNumber = 0;
    xcb_connection_t* c =
        xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that has to be released with
    // xcb_disconnect too.
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        throw VirtualDisplayCreationError("cannot open the X display");
    }
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && roots.rem; ++i) {
        xcb_screen_next(&roots);
    }
    // From here the Display owns the connection. If build or startWatching throws, its destructor
    // undoes the changes and disconnects.
    auto display = std::make_unique<Display>(c, roots.data);
    display->build(width, height, refreshHz, offered_);
    display->startWatching(std::move(onTerminated));
    return display;
}

} // namespace slatewick::platform::display
