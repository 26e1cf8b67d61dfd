#pragma once

#include "platform/PixelBuffer.hpp"
#include "platform/capture/CaptureColorSpace.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace slatewick::platform::capture {

// A rectangle of the screen in pixels of the window system's root coordinates.
struct CaptureRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};

// What a stream captures and how it delivers it.
struct StreamSettings {
    // The display's rectangle; the stream ends when it is no longer on the screen.
    CaptureRect display;
    // The part of the display that is captured, scaled to the output size.
    CaptureRect source;
    std::int64_t width = 2;
    std::int64_t height = 2;
    // At most this many frames a second.
    std::int64_t frameRate = 60;
    bool showsCursor = true;
    // The desktop's sRGB pixels are delivered in this space; fixed for the stream's life.
    CaptureColorSpace colorSpace = CaptureColorSpace::sRGB;

    friend bool operator==(const StreamSettings&, const StreamSettings&) = default;
};

// The callbacks of one stream. All run on the stream's capture thread, one at a time.
struct StreamCallbacks {
    // Once, when the stream could start (no error) or not (its description).
    std::function<void(std::optional<std::string> error)> onStarted;
    // A picture of the source at the output size, BT.709 NV12 in the range the buffer tells
    // (the X11 backend writes the video range) and in the stream's colour space. changed is
    // false when
    // the backend knows it equals the previous picture.
    std::function<void(const PixelBuffer& image, bool changed)> onFrame;
    // The stream ended on its own (the window system went away, the display vanished); no
    // frame follows.
    std::function<void(std::string error)> onStop;
    // Instead of onStop when set: the user ended the sharing from the desktop's own controls,
    // which is no capture failure. No frame follows.
    std::function<void(std::string reason)> onStoppedByUser;

    // A capture thread that failed: before the stream ran, its start failed; after, it stopped.
    // Never throws, so it can end the thread.
    void reportFailure(bool started, std::string error) const noexcept {
        try {
            if (started) {
                onStop(std::move(error));
            } else {
                onStarted(std::move(error));
            }
        } catch (...) {
        }
    }
};

// One running capture stream.
class CaptureStream {
public:
    // Called on the capture thread once the settings are in effect (no error) or were refused.
    using UpdateCompletion = std::function<void(std::optional<std::string> error)>;

    // Ends the capture thread and waits for it, unless called on that thread; no callback
    // runs after it returns.
    virtual ~CaptureStream() = default;

    // Takes the settings before the next frame, without restarting the stream.
    virtual void updateConfiguration(const StreamSettings& settings,
                                     UpdateCompletion completion) = 0;
    // Asks the stream to end and returns at once; no frame is delivered after the capture
    // thread notices.
    virtual void stop() = 0;
};

// The window system's screen capture.
class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;

    // Whether this process may capture the screen at all (never prompts).
    virtual bool hasPermission() const = 0;
    // Starts a stream and returns at once; onStarted tells whether it runs.
    virtual std::unique_ptr<CaptureStream> startStream(const StreamSettings& settings,
                                                       StreamCallbacks callbacks) = 0;
};

// The backend of the session's window system (see chooseWindowSystem): X11 or the GNOME
// compositor; nullptr, with the reason logged, when there is neither.
std::unique_ptr<CaptureBackend> makeCaptureBackend(const std::string& displayName = {});

} // namespace slatewick::platform::capture
