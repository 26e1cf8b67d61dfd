#pragma once

#include "pipeline/VideoEncoder.hpp"

#include <atomic>
#include <stdexcept>

namespace slatewick::pipeline {

// Counts what the session asked of it; safe from any thread.
class FakeVideoEncoder final : public VideoEncoder {
public:
    std::atomic<int> invalidateCount{0};
    std::atomic<int> keyframeRequests{0};
    std::atomic<std::uint64_t> dropped{0};

    void invalidateSession() override { ++invalidateCount; }
    // When set, requestKeyframe counts and then throws, as a failing backend would.
    std::atomic<bool> keyframeRequestThrows{false};

    void requestKeyframe() override {
        ++keyframeRequests;
        if (keyframeRequestThrows) {
            throw std::runtime_error("keyframe request failed");
        }
    }
    std::uint64_t preEncodeDropped() const override { return dropped.load(); }
};

} // namespace slatewick::pipeline
