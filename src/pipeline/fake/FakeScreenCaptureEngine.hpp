#pragma once

#include "pipeline/ScreenCaptureEngine.hpp"

#include <utility>
#include <vector>

namespace slatewick::pipeline {

// Records what the owner asked; the test calls the kept handlers itself.
class FakeScreenCaptureEngine final : public ScreenCaptureEngine {
public:
    struct Start {
        StartRequest request;
        FirstFrameHandler firstFrame;
        FrameHandler onFrame;
        StartCompletion completion;
    };

    bool permission = true;
    int stopCount = 0;
    StopHandler stopHandler;
    std::vector<Start> starts;
    std::vector<bool> desiredShowsCursor;
    std::vector<core::DisplayRect> desiredSourceRects;
    FirstFrameHandler firstFrame;

    bool hasScreenCapturePermission() const override { return permission; }
    void startStream(const StartRequest& request, FirstFrameHandler first, FrameHandler onFrame,
                     StartCompletion completion) override {
        starts.push_back({request, std::move(first), std::move(onFrame), std::move(completion)});
    }
    void stopStream() override { ++stopCount; }
    void stopStreamAsync(std::function<void()> done) override {
        ++stopCount;
        done();
    }
    void setDesiredShowsCursor(bool showsCursor) override {
        desiredShowsCursor.push_back(showsCursor);
    }
    void setDesiredSourceRect(core::DisplayRect sourceRect, FirstFrameHandler first) override {
        desiredSourceRects.push_back(sourceRect);
        firstFrame = std::move(first);
    }
    void applyDesiredConfiguration() override {}
    void setStopHandler(StopHandler handler) override { stopHandler = std::move(handler); }
};

} // namespace slatewick::pipeline
