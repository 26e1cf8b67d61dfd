#pragma once

#include "pipeline/DisplayManager.hpp"
#include "pipeline/ScreenCaptureEngine.hpp"
#include "platform/Clock.hpp"
#include "platform/MainExecutor.hpp"
#include "platform/capture/CaptureBackend.hpp"

#include <chrono>
#include <memory>

namespace slatewick::pipeline {

// The screen capture engine over the window system's capture backend. Holds back every frame
// while a live configuration update is in flight (one at a time, the newest request next),
// retries a failed update once and reports a second failure through the stop handler.
class PlatformScreenCaptureEngine final : public ScreenCaptureEngine {
public:
    // A display created a moment ago gets about 0.3 s to be listed.
    static constexpr int displayLookups = 6;
    static constexpr std::chrono::milliseconds displayLookupInterval{60};

    PlatformScreenCaptureEngine(platform::capture::CaptureBackend& backend,
                                DisplayManager& displays, platform::MainExecutor& executor,
                                const platform::Clock& clock);
    // Ends a running stream and waits for its capture thread: no callback runs afterwards.
    ~PlatformScreenCaptureEngine() override;
    PlatformScreenCaptureEngine(const PlatformScreenCaptureEngine&) = delete;
    PlatformScreenCaptureEngine& operator=(const PlatformScreenCaptureEngine&) = delete;

    bool hasScreenCapturePermission() const override;
    void startStream(const StartRequest& request, FirstFrameHandler firstFrame,
                     FrameHandler onFrame, StartCompletion completion) override;
    void stopStream() override;
    void stopStreamAsync(std::function<void()> done) override;
    void setDesiredShowsCursor(bool showsCursor) override;
    void setDesiredSourceRect(core::DisplayRect sourceRect, FirstFrameHandler firstFrame) override;
    void applyDesiredConfiguration() override;
    void setStopHandler(StopHandler handler) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace slatewick::pipeline
