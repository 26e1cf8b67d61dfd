#pragma once

#include "pipeline/ScreenCaptureEngine.hpp"

#include <utility>

namespace slatewick::pipeline {

class FakeScreenCaptureEngine final : public ScreenCaptureEngine {
public:
    int stopCount = 0;
    StopHandler stopHandler;

    void stopStream() override { ++stopCount; }
    void setStopHandler(StopHandler handler) override { stopHandler = std::move(handler); }
};

} // namespace slatewick::pipeline
