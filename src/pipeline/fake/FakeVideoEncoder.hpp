#pragma once

#include "pipeline/VideoEncoder.hpp"

#include <atomic>

namespace slatewick::pipeline {

// Counts what the session asked of it; safe from any thread.
class FakeVideoEncoder final : public VideoEncoder {
public:
    std::atomic<int> invalidateCount{0};
    std::atomic<int> keyframeRequests{0};
    std::atomic<std::uint64_t> dropped{0};

    void invalidateSession() override { ++invalidateCount; }
    void requestKeyframe() override { ++keyframeRequests; }
    std::uint64_t preEncodeDropped() const override { return dropped.load(); }
};

} // namespace slatewick::pipeline
