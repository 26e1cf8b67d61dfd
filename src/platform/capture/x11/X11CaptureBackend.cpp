/*
 * Streams one display of an X11 screen as NV12 pictures from a thread of its own. The stream
 * object only queues new settings or a stop request under a mutex and signals an eventfd; the
 * capture thread owns the X connection and makes the callbacks. Each pass handles X events, then
 * requests, then at most one picture, which goes from shared memory through cursor drawing and
 * colour conversion to the frame callback. Damage, cursor changes, pointer moves and new settings
 * mark a picture as owed; without damage reports one is owed at every tick.
 */
#include "platform/capture/x11/X11CaptureBackend.hpp"

#include "platform/CurrentThread.hpp"
#include "platform/capture/BgrxToNv12.hpp"

#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace slatewick::platform::capture {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr const char* threadName = "com.tallowfen.s"; // the capture queue's label, cut to 15

// Owns a reply that xcb allocated with malloc, so early returns free it too. A null reply tests
// false. Copying is off because two owners would free the same block.
template <typename T> struct Reply {
    T* p = nullptr;
    explicit Reply(T* reply) : p(reply) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Whole pixels of a rectangle, rounded outwards-in the same way for origin and size.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

PixelRect toPixels(const CaptureRect& r) {
    return {static_cast<int>(std::lround(r.x)), static_cast<int>(std::lround(r.y)),
            static_cast<int>(std::lround(r.width)), static_cast<int>(std::lround(r.height))};
}

// An empty inner rectangle counts as outside. Touching edges are inside: x 1920 with width 1280
// fits a screen 3200 wide, width 1281 does not.
bool inside(const PixelRect& inner, const PixelRect& outer) {
    return inner.width > 0 && inner.height > 0 && inner.x >= outer.x && inner.y >= outer.y &&
           inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

// What the stream object and its capture thread share.
struct Control {
    struct Update {
        StreamSettings settings;
        CaptureStream::UpdateCompletion completion;
    };
    std::mutex mutex;
    bool stopRequested = false;
    std::vector<Update> updates;
    int wakeFd = -1;

    Control() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (wakeFd < 0) {
            throw std::runtime_error("eventfd failed");
        }
    }
    ~Control() { ::close(wakeFd); }
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Callers change the shared state first and wake afterwards, so the woken thread finds the
    // change. Wake-ups add up in the eventfd: two before a read leave 2, and one drain resets it
    // to 0.
    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wakeFd, &one, sizeof one);
    }
    // Does not block when the counter is 0. It runs before the requests are looked at, so one that
    // arrives later raises the counter again and ends the next poll.
    void drainWake() const {
        std::uint64_t value = 0;
        [[maybe_unused]] const auto n = ::read(wakeFd, &value, sizeof value);
    }
};

// Everything the capture thread owns; lives on that thread only.
class Capturer {
public:
    Capturer(std::shared_ptr<Control> control, std::string displayName, StreamSettings settings,
             StreamCallbacks callbacks)
        : control_(std::move(control)), displayName_(std::move(displayName)), settings_(settings),
          callbacks_(std::move(callbacks)) {}

    // Also runs after a setUp() that gave up halfway, so each resource is released only if it was
    // obtained; sws_freeContext accepts null. The flush sends the buffered requests before the
    // connection closes.
    ~Capturer() {
        sws_freeContext(sws_);
        if (conn_ != nullptr) {
            if (segmentAttached_) {
                xcb_shm_detach(conn_, segment_);
            }
            if (damage_ != 0) {
                xcb_damage_destroy(conn_, damage_);
            }
            xcb_flush(conn_);
            xcb_disconnect(conn_);
        }
        if (shmData_ != nullptr) {
            shmdt(shmData_);
        }
    }
    Capturer(const Capturer&) = delete;
    Capturer& operator=(const Capturer&) = delete;

    // An exception leaving the thread would terminate the process, so everything is caught here.
    // The started flag tells reportFailure() whether setUp() had succeeded. A requested stop ends
    // loop() without a call to onStop.
    void run() noexcept {
        bool started = false;
        try {
            if (auto error = setUp()) {
                callbacks_.onStarted(std::move(error));
                return;
            }
            started = true;
            callbacks_.onStarted(std::nullopt);
            loop();
        } catch (const std::exception& e) {
            callbacks_.reportFailure(started, e.what());
        } catch (...) {
            callbacks_.reportFailure(started, "capture failed");
        }
    }

private:
    // Returns null on success, otherwise the reason, and leaves cleaning up to the destructor. The
    // order matters: the layout check justifies four bytes per pixel, and the display rectangle
    // sizes the segment and bounds the crop in configure().
    std::optional<std::string> setUp() {
        int screenNumber = 0;
        conn_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screenNumber);
        if (xcb_connection_has_error(conn_) != 0) {
            return "Cannot open the X display";
        }
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        auto roots = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screenNumber && roots.rem > 0; ++i) {
            xcb_screen_next(&roots);
        }
        if (roots.rem == 0) {
            return "The X screen does not exist";
        }
        root_ = roots.data->root;
        screenRect_ = {0, 0, roots.data->width_in_pixels, roots.data->height_in_pixels};
        if (auto error = checkPixelLayout(setup, roots.data->root_depth)) {
            return error;
        }
        displayRect_ = toPixels(settings_.display);
        if (!inside(displayRect_, screenRect_)) {
            return "The display is not on the X screen";
        }
        if (auto error = attachSegment()) {
            return error;
        }
        watchDamage();
        watchCursor();
        // Asks for ConfigureNotify on the root window, by which drainEvents() learns of a new
        // screen size. xcb buffers such requests, so the flush sends them now and not with the
        // next round trip.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_);
        return configure(settings_);
    }

    // Pixels are handled as four bytes with blue first. Depth alone does not settle that: a server
    // may pack depth 24 into 24 bits, so the format table must list 32 for the root's depth.
    std::optional<std::string> checkPixelLayout(const xcb_setup_t* setup, std::uint8_t depth) {
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (depth != 24 && depth != 32)) {
            return "Unsupported X pixel layout";
        }
        auto formats = xcb_setup_pixmap_formats_iterator(setup);
        for (; formats.rem > 0; xcb_format_next(&formats)) {
            if (formats.data->depth == depth) {
                return formats.data->bits_per_pixel == 32
                           ? std::nullopt
                           : std::optional<std::string>("Unsupported X pixel layout");
            }
        }
        return "Unsupported X pixel layout";
    }

    std::optional<std::string> attachSegment() {
        const Reply<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(conn_, xcb_shm_query_version(conn_), nullptr));
        if (!version) {
            return "The X server has no MIT-SHM";
        }
        // The source always lies inside the display, so one display-sized segment serves every
        // crop the stream can take.
        const auto size = static_cast<std::size_t>(displayRect_.width) *
                          static_cast<std::size_t>(displayRect_.height) * 4;
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            return "Cannot create a shared memory segment";
        }
        void* data = shmat(id, nullptr, 0);
        // shmat reports failure as -1, not null. The segment is removed by hand here, as it would
        // otherwise outlive the process.
        if (data == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return "Cannot map a shared memory segment";
        }
        shmData_ = static_cast<std::uint8_t*>(data);
        segment_ = xcb_generate_id(conn_);
        xcb_generic_error_t* error =
            xcb_request_check(conn_, xcb_shm_attach_checked(conn_, segment_, id, 0));
        // Marked for removal now: it goes away with the last attachment, even after a crash.
        shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            return "The X server cannot attach shared memory";
        }
        segmentAttached_ = true;
        return std::nullopt;
    }

    // Optional: without the extension damage_ stays 0 and captureFrame() keeps dirty_ set, so
    // pictures are taken at the frame rate. The whole root window is watched, so a change outside
    // the source also leads to a picture.
    void watchDamage() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_damage_id);
        if (ext == nullptr || ext->present == 0) {
            return;
        }
        const Reply<xcb_damage_query_version_reply_t> version(
            xcb_damage_query_version_reply(conn_, xcb_damage_query_version(conn_, 1, 1), nullptr));
        if (!version) {
            return;
        }
        damageEvent_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        damage_ = xcb_generate_id(conn_);
        // At this level the server sends one event when the damage turns from empty to non-empty,
        // then stays silent until captureFrame() subtracts it.
        xcb_damage_create(conn_, damage_, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    }

    // Without XFixes the pictures carry no cursor. The version exchange has to come before other
    // XFixes requests. The event tells of a new cursor shape, not of movement, which
    // trackPointer() polls for.
    void watchCursor() {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn_, &xcb_xfixes_id);
        if (ext == nullptr || ext->present == 0) {
            return;
        }
        const Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(conn_, xcb_xfixes_query_version(conn_, 4, 0), nullptr));
        if (!version) {
            return;
        }
        hasXFixes_ = true;
        cursorEvent_ = ext->first_event + XCB_XFIXES_CURSOR_NOTIFY;
        xcb_xfixes_select_cursor_input(conn_, root_, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    }

    // Takes new settings: the source must lie inside the display the stream was started for.
    std::optional<std::string> configure(const StreamSettings& next) {
        const PixelRect source = toPixels(next.source);
        if (!inside(source, displayRect_)) {
            return "The crop lies outside the display";
        }
        // NV12 halves the chroma in both directions, so 2 is the smallest size with a full sample;
        // the upper bound keeps the casts to int below in range.
        if (next.width < 2 || next.height < 2 || next.width > 16384 || next.height > 16384) {
            return "Unsupported output size";
        }
        // Pictures are converted by our own SIMD loop, several times faster than the scaler's
        // RGB input; a scaled one is converted at the source size and then scaled as NV12,
        // which costs the scaler half to two thirds of scaling the RGB picture itself. A source
        // one pixel wider or taller than the even output size is not scaled but cut: scaling
        // by a pixel would resample, and so soften, the whole picture.
        const auto cut = [](int from, std::int64_t to) {
            return from == to || from == to + 1;
        };
        // For an output width of 1366, a source of 1366 or 1367 is cut and one of 1368 is scaled.
        // If one direction needs scaling, the whole picture goes through the scaler.
        scaled_ = !cut(source.width, next.width) || !cut(source.height, next.height);
        if (scaled_) {
            SwsContext* sws =
                sws_getCachedContext(sws_, source.width, source.height, AV_PIX_FMT_NV12,
                                     static_cast<int>(next.width), static_cast<int>(next.height),
                                     AV_PIX_FMT_NV12, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (sws == nullptr) {
                return "Cannot convert to the output size";
            }
            sws_ = sws;
            // Rows are padded to a multiple of 64 bytes: a width of 1366 gives 1429 / 64 = 22
            // blocks, or 1408. Chroma has half as many rows, rounded up, so 769 luma rows need 385
            // more.
            sourceStride_ = (source.width + 63) / 64 * 64;
            const auto rows = static_cast<std::size_t>(source.height + (source.height + 1) / 2);
            sourcePicture_.resize(static_cast<std::size_t>(sourceStride_) * rows);
        }
        settings_ = next;
        source_ = source;
        // A rate of 0 or less counts as 1, which avoids a division by zero; 60 gives 16,666,666
        // ns.
        interval_ =
            std::chrono::nanoseconds(1'000'000'000 / std::max<std::int64_t>(next.frameRate, 1));
        // New settings owe a picture even when the screen is still.
        dirty_ = true;
        return std::nullopt;
    }

    void loop() {
        auto nextFrame = SteadyClock::now();
        while (true) {
            if (auto error = drainEvents()) {
                reportStop(std::move(*error));
                return;
            }
            if (!applyRequests()) {
                return;
            }
            if (settings_.showsCursor && hasXFixes_) {
                trackPointer();
            }
            const auto now = SteadyClock::now();
            // With a 16 ms interval, a picture due at 100 and taken at 101 sets the next for 116.
            // After a pause, one taken at 500 sets it to 500, so missed ticks are not made up.
            if (dirty_ && now >= nextFrame) {
                // On a fixed schedule: timing the next tick from now would lose the wake-up's
                // lateness (poll rounds up to whole milliseconds) at every frame.
                nextFrame = std::max(nextFrame + interval_, now);
                if (auto error = captureFrame()) {
                    reportStop(std::move(*error));
                    return;
                }
            }
            // The round trips in trackPointer() and captureFrame() can move events from the socket
            // into xcb's queue, where poll() cannot see them. Without this second drain the thread
            // could sleep on a change it already holds.
            if (auto error = drainEvents()) {
                reportStop(std::move(*error));
                return;
            }
            waitForWork(nextFrame);
        }
    }

    // A broken connection most often means that the X server is gone, which ends the whole
    // program by a shutdown of its own, the one that says goodbye to the iPad. Reported a moment
    // later (or once the stream is asked to end), the capture's end does not stop the session
    // ahead of it.
    void reportStop(std::string error) {
        if (xcb_connection_has_error(conn_) != 0) {
            pollfd wake{control_->wakeFd, POLLIN, 0};
            ::poll(&wake, 1, 250);
        }
        callbacks_.onStop(std::move(error));
    }

    // False once the stream is asked to end.
    bool applyRequests() {
        // A vector: constructing an empty deque allocates, and this runs every tick.
        std::vector<Control::Update> updates;
        {
            // The lock covers only the swap. The completions run without it, so one can call
            // updateConfiguration() or stop() without deadlock.
            const std::scoped_lock lock(control_->mutex);
            if (control_->stopRequested) {
                return false;
            }
            updates.swap(control_->updates);
        }
        for (auto& update : updates) {
            auto error = configure(update.settings);
            if (update.completion) {
                update.completion(std::move(error));
            }
        }
        return true;
    }

    // Takes what has arrived without blocking. xcb_poll_for_event returns null both for an empty
    // queue and for a broken connection, hence the check after the loop. The display is compared
    // with the screen only then, so of several resizes the last one counts.
    std::optional<std::string> drainEvents() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
            const auto type = static_cast<std::uint8_t>(event->response_type & 0x7f);
            // The guards matter: without its extension an event number stays 0, which is also the
            // type of an error from an unchecked request.
            if (damage_ != 0 && type == damageEvent_) {
                dirty_ = true;
            } else if (hasXFixes_ && type == cursorEvent_) {
                // Noted even while the cursor is hidden, so that the right shape is fetched once
                // it is shown; only a visible cursor calls for a picture.
                cursorImageStale_ = true;
                dirty_ = dirty_ || settings_.showsCursor;
            } else if (type == XCB_CONFIGURE_NOTIFY) {
                const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                if (configure->window == root_) {
                    screenRect_ = {0, 0, configure->width, configure->height};
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(conn_) != 0) {
            return "The X connection failed";
        }
        if (!inside(displayRect_, screenRect_)) {
            return "The display was removed";
        }
        return std::nullopt;
    }

    void waitForWork(SteadyClock::time_point nextFrame) {
        int timeoutMs = -1;
        const auto now = SteadyClock::now();
        if (dirty_ || (settings_.showsCursor && hasXFixes_)) {
            // The pointer moves without events, so while it is drawn it is polled at the rate.
            const auto until = dirty_ ? nextFrame : now + interval_;
            // Rounded up: with 0.4 ms left, rounding down would give 0 and spin until the picture
            // is due. A time already past gives 0.
            timeoutMs = static_cast<int>(std::max<std::int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
        }
        pollfd fds[2] = {{xcb_get_file_descriptor(conn_), POLLIN, 0},
                         {control_->wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, timeoutMs) > 0 && (fds[1].revents & POLLIN) != 0) {
            control_->drainWake();
        }
    }

    // Costs one round trip per pass. A resting pointer owes no picture; a move does, even outside
    // the source.
    void trackPointer() {
        const Reply<xcb_query_pointer_reply_t> pointer(
            xcb_query_pointer_reply(conn_, xcb_query_pointer(conn_, root_), nullptr));
        if (pointer && (pointer->root_x != pointerX_ || pointer->root_y != pointerY_)) {
            pointerX_ = pointer->root_x;
            pointerY_ = pointer->root_y;
            dirty_ = true;
        }
    }

    std::optional<std::string> captureFrame() {
        // Taken first, so that with no buffer free the screen is not grabbed for nothing; dirty_
        // stays set, and loop() has already moved the next try one interval on.
        PixelBuffer image = pool_.acquire(settings_.width, settings_.height, PixelFormat::nv12);
        if (!image) {
            return std::nullopt; // every buffer is still held downstream; try again next tick
        }
        if (damage_ != 0) {
            // Before the grab, so that a change during it marks the next picture.
            xcb_damage_subtract(conn_, damage_, XCB_NONE, XCB_NONE);
        }
        xcb_generic_error_t* error = nullptr;
        // The server writes the rows without padding, width times 4 bytes each, from offset 0 of
        // the segment. Waiting for the reply ensures that the picture is complete before it is
        // read.
        const Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
            conn_,
            xcb_shm_get_image(conn_, root_, static_cast<std::int16_t>(source_.x),
                              static_cast<std::int16_t>(source_.y),
                              static_cast<std::uint16_t>(source_.width),
                              static_cast<std::uint16_t>(source_.height), ~0u,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0),
            &error));
        if (error != nullptr) {
            // The screen shrank under the source; its ConfigureNotify ends the stream.
            std::free(error);
            return std::nullopt;
        }
        if (!reply) {
            return xcb_connection_has_error(conn_) != 0
                       ? std::optional<std::string>("The X connection failed")
                       : std::nullopt;
        }
        // Cleared only after a good grab, so a failed one is tried again. Damage events that came
        // in meanwhile are still queued and set it again in drainEvents().
        dirty_ = damage_ == 0;
        // Draws into the shared memory itself, so it must follow the grab and precede the
        // conversion.
        if (settings_.showsCursor && hasXFixes_) {
            drawCursor();
        }
        convert(image);
        callbacks_.onFrame(image, true);
        return std::nullopt;
    }

    void convert(PixelBuffer& image) {
        const int srcStride = source_.width * 4;
        // Covers only the output's size but steps by the source's row length, which is how a spare
        // column or row is cut: from 1367 to 1366 pixels, each step is still 5468 bytes.
        if (!scaled_) {
            convertBgrxToNv12(shmData_, srcStride, static_cast<int>(image.width()),
                              static_cast<int>(image.height()),
                              {image.plane(0), image.stride(0), image.plane(1), image.stride(1)},
                              settings_.colorSpace);
        } else {
            std::uint8_t* luma = sourcePicture_.data();
            std::uint8_t* chroma =
                luma + static_cast<std::ptrdiff_t>(sourceStride_) * source_.height;
            convertBgrxToNv12(shmData_, srcStride, source_.width, source_.height,
                              {luma, sourceStride_, chroma, sourceStride_}, settings_.colorSpace);
            const std::uint8_t* src[2] = {luma, chroma};
            const int srcStrides[2] = {sourceStride_, sourceStride_};
            std::uint8_t* dst[2] = {image.plane(0), image.plane(1)};
            const int dstStride[2] = {static_cast<int>(image.stride(0)),
                                      static_cast<int>(image.stride(1))};
            sws_scale(sws_, src, srcStrides, 0, source_.height, dst, dstStride);
        }
        image.setColorRange(ColorRange::video);
    }

    void drawCursor() {
        // The image is fetched again only after a shape change or while there is none. If the
        // request fails, this picture goes out without a cursor and the next one tries again.
        if (cursorImageStale_ || cursorWidth_ == 0) {
            const Reply<xcb_xfixes_get_cursor_image_reply_t> cursor(
                xcb_xfixes_get_cursor_image_reply(conn_, xcb_xfixes_get_cursor_image(conn_),
                                                  nullptr));
            if (!cursor) {
                return;
            }
            const auto* pixels = xcb_xfixes_get_cursor_image_cursor_image(cursor.p);
            const auto count = static_cast<std::size_t>(cursor->width) * cursor->height;
            cursorPixels_.assign(pixels, pixels + count); // grows only for a larger cursor
            cursorWidth_ = cursor->width;
            cursorHeight_ = cursor->height;
            cursorHotX_ = cursor->xhot;
            cursorHotY_ = cursor->yhot;
            pointerX_ = cursor->x;
            pointerY_ = cursor->y;
            cursorImageStale_ = false;
        }
        // Premultiplied ARGB over the grabbed BGRX picture of the source.
        const int left = pointerX_ - cursorHotX_ - source_.x;
        const int top = pointerY_ - cursorHotY_ - source_.y;
        // Clipped to the source: with left at -3, x starts at 0 and reads cursor column 3. A
        // cursor fully outside leaves the loops empty.
        const int x0 = std::max(0, left);
        const int y0 = std::max(0, top);
        const int x1 = std::min(source_.width, left + cursorWidth_);
        const int y1 = std::min(source_.height, top + cursorHeight_);
        for (int y = y0; y < y1; ++y) {
            auto* row = shmData_ + static_cast<std::size_t>(y) * source_.width * 4;
            const auto* cursorRow =
                cursorPixels_.data() + static_cast<std::size_t>(y - top) * cursorWidth_;
            for (int x = x0; x < x1; ++x) {
                const std::uint32_t argb = cursorRow[x - left];
                const std::uint32_t alpha = argb >> 24;
                if (alpha == 0) {
                    continue;
                }
                auto* px = row + static_cast<std::size_t>(x) * 4;
                // Only the background is weighted: with alpha 128, s 64 and a background of 200
                // the result is 64 + 99 = 163. The fourth byte is filler and stays untouched.
                for (int c = 0; c < 3; ++c) {
                    const std::uint32_t s = (argb >> (8 * c)) & 0xff;
                    px[c] = static_cast<std::uint8_t>(
                        std::min<std::uint32_t>(255, s + px[c] * (255 - alpha) / 255));
                }
            }
        }
    }

    std::shared_ptr<Control> control_;
    std::string displayName_;
    StreamSettings settings_;
    StreamCallbacks callbacks_;

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    PixelRect screenRect_;
    PixelRect displayRect_;
    PixelRect source_;
    std::chrono::nanoseconds interval_{16'666'667};

    xcb_shm_seg_t segment_ = 0;
    bool segmentAttached_ = false;
    std::uint8_t* shmData_ = nullptr;

    xcb_damage_damage_t damage_ = 0;
    std::uint8_t damageEvent_ = 0;
    // True at first, so a still screen also gives its first picture.
    bool dirty_ = true;

    bool hasXFixes_ = false;
    std::uint8_t cursorEvent_ = 0;
    bool cursorImageStale_ = true;
    std::vector<std::uint32_t> cursorPixels_;
    int cursorWidth_ = 0;
    int cursorHeight_ = 0;
    int cursorHotX_ = 0;
    int cursorHotY_ = 0;
    int pointerX_ = -1;
    int pointerY_ = -1;

    SwsContext* sws_ = nullptr;
    bool scaled_ = false;
    // The source converted to NV12 before it is scaled; sized when the settings change.
    std::vector<std::uint8_t> sourcePicture_;
    int sourceStride_ = 0;
    PixelBufferPool pool_{6};
};

class X11CaptureStream final : public CaptureStream {
public:
    X11CaptureStream(std::string displayName, const StreamSettings& settings,
                     StreamCallbacks callbacks)
        : control_(std::make_shared<Control>()) {
        // The thread holds its own reference to Control, so the stream object may go first.
        thread_ = std::thread([control = control_, displayName = std::move(displayName), settings,
                               callbacks = std::move(callbacks)]() mutable {
            pthread_setname_np(pthread_self(), threadName);
            // A temporary built on the capture thread, so the connection is opened, used and
            // closed there.
            Capturer(std::move(control), std::move(displayName), settings, std::move(callbacks))
                .run();
        });
    }

    ~X11CaptureStream() override {
        stop();
        releaseThread(thread_);
    }
    X11CaptureStream(const X11CaptureStream&) = delete;
    X11CaptureStream& operator=(const X11CaptureStream&) = delete;

    // Does not wait: the completion runs later on the capture thread, from applyRequests().
    void updateConfiguration(const StreamSettings& settings, UpdateCompletion completion) override {
        {
            const std::scoped_lock lock(control_->mutex);
            control_->updates.push_back({settings, std::move(completion)});
        }
        control_->wake();
    }

    // Only asks and does not wait, so a callback may still be running when it returns. Repeating
    // it changes nothing.
    void stop() override {
        {
            const std::scoped_lock lock(control_->mutex);
            control_->stopRequested = true;
        }
        control_->wake();
    }

private:
    std::shared_ptr<Control> control_;
    std::thread thread_;
};

} // namespace

X11CaptureBackend::X11CaptureBackend(std::string displayName)
    : displayName_(std::move(displayName)) {}

// Checks only that the display opens, without trying to read it. The connection object exists even
// after a failure, so it is disconnected either way. An empty name becomes null, which makes xcb
// use DISPLAY.
bool X11CaptureBackend::hasPermission() const {
    xcb_connection_t* conn =
        xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), nullptr);
    const bool ok = xcb_connection_has_error(conn) == 0;
    xcb_disconnect(conn);
    return ok;
}

std::unique_ptr<CaptureStream> X11CaptureBackend::startStream(const StreamSettings& settings,
                                                              StreamCallbacks callbacks) {
    // Does not wait for the display to open; a failure there arrives through onStarted on the
    // capture thread.
    return std::make_unique<X11CaptureStream>(displayName_, settings, std::move(callbacks));
}

} // namespace slatewick::platform::capture
