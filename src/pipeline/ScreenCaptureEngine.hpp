#pragma once

#include "core/DisplayRect.hpp"
#include "pipeline/CapturedFrame.hpp"
#include "protocol/ColorProfile.hpp"
#include "protocol/QualityMode.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace slatewick::pipeline {

// Why a running capture ended without the program asking for it.
struct CaptureStopError {
    // The user ended screen sharing through the system.
    bool stoppedByUser = false;
    std::string description;

    friend bool operator==(const CaptureStopError&, const CaptureStopError&) = default;
};

// Why a stream could not start.
struct ScreenCaptureError {
    enum class Code {
        displayNotFound,
        permissionDenied,
        // Superseded by a newer start or a stop.
        cancelled,
        // The window system refused; description says why.
        system,
    };
    Code code = Code::system;
    std::uint32_t displayID = 0;
    std::string description;

    // "displayNotFound(7)", "permissionDenied", "cancelled", or the system's description.
    std::string text() const;

    friend bool operator==(const ScreenCaptureError&, const ScreenCaptureError&) = default;
};

struct CaptureSize {
    std::int64_t width = 0;
    std::int64_t height = 0;

    friend bool operator==(const CaptureSize&, const CaptureSize&) = default;
};

// Screen capture of one display: frames go to the owner's frame callback on the capture
// thread. Requests come from the main thread; callbacks say where they run.
class ScreenCaptureEngine {
public:
    // What may change while a stream runs.
    struct Configuration {
        // Normalized crop; (0, 0, 1, 1) is the whole display.
        core::DisplayRect sourceRect{0, 0, 1, 1};
        bool showsCursor = true;

        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    struct StartRequest {
        std::uint32_t displayID = 0;
        // Output size in pixels.
        std::int64_t width = 0;
        std::int64_t height = 0;
        std::int64_t frameRate = 60;
        protocol::ColorProfile colorProfile = protocol::ColorProfile::sRGB;
        bool showsCursor = true;
        core::DisplayRect sourceRect{0, 0, 1, 1};
    };

    // Called when capture stops from outside, or when live updates keep failing; the system
    // may give no error at all. Runs on the capture thread: hop to your own.
    using StopHandler = std::function<void(std::optional<CaptureStopError>)>;
    // One-shot, with the timestamp of the first frame delivered after a start or crop change,
    // just before that frame's FrameHandler call. Capture thread.
    using FirstFrameHandler = std::function<void(std::uint64_t timestampNs)>;
    // Every delivered frame. Capture thread.
    using FrameHandler = std::function<void(const CapturedFrame&)>;
    // The outcome of startStream, on the main thread.
    using StartCompletion = std::function<void(std::optional<ScreenCaptureError>)>;

    virtual ~ScreenCaptureEngine() = default;

    virtual bool hasScreenCapturePermission() const = 0;
    // Replaces any running stream by one of the requested display. A start that a newer start
    // or a stop overtakes completes with cancelled.
    virtual void startStream(const StartRequest& request, FirstFrameHandler firstFrame,
                             FrameHandler onFrame, StartCompletion completion) = 0;
    // Returns at once; no frame of the old stream is delivered afterwards. Harmless without one.
    virtual void stopStream() = 0;
    // Like stopStream; done runs on the main thread once the old stream has ended.
    virtual void stopStreamAsync(std::function<void()> done) = 0;
    // Live changes, applied without restarting the stream; frames are held back until the
    // stream runs with them.
    virtual void setDesiredShowsCursor(bool showsCursor) = 0;
    virtual void setDesiredSourceRect(core::DisplayRect sourceRect,
                                      FirstFrameHandler firstFrame) = 0;
    virtual void applyDesiredConfiguration() = 0;
    virtual void setStopHandler(StopHandler handler) = 0;

    // The crop of a normalized rectangle in display points: inside the display and at least
    // 16 points on each side.
    static core::DisplayRect sourceRectInPoints(core::DisplayRect rect, double displayWidth,
                                                double displayHeight);
    // The source size, scaled down uniformly to fit the box (never up), both sides even and
    // at least 2.
    static CaptureSize fittedCaptureSize(std::int64_t sourceWidth, std::int64_t sourceHeight,
                                         std::int64_t maxWidth, std::int64_t maxHeight);
    // The output size of a stream of a crop of the display for the iPad's screen.
    static CaptureSize captureOutputSize(std::int64_t displayPixelWidth,
                                         std::int64_t displayPixelHeight,
                                         protocol::QualityMode quality, std::int64_t targetWidth,
                                         std::int64_t targetHeight, core::DisplayRect sourceRect);
    // A size made even: below 3 becomes 2, else the lowest bit is cleared.
    static std::int64_t evenAtLeastTwo(std::int64_t value);
};

} // namespace slatewick::pipeline
