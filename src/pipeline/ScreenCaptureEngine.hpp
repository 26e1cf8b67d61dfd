#pragma once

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

// Screen capture of one display. Main thread only unless a line says otherwise.
class ScreenCaptureEngine {
public:
    // Called when capture stops from outside; the system may give no error at all.
    using StopHandler = std::function<void(std::optional<CaptureStopError>)>;

    virtual ~ScreenCaptureEngine() = default;

    // Stops the running stream synchronously; harmless without one.
    virtual void stopStream() = 0;
    virtual void setStopHandler(StopHandler handler) = 0;
};

} // namespace slatewick::pipeline
