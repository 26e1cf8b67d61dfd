#pragma once

#include "pipeline/VideoEncoder.hpp"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace slatewick::pipeline {

// Counts what the session asked of it; safe from any thread.
class FakeVideoEncoder final : public VideoEncoder {
public:
    std::atomic<int> invalidateCount{0};
    std::atomic<int> keyframeRequests{0};
    std::atomic<int> configureCount{0};
    std::atomic<int> submitCount{0};
    std::atomic<std::uint64_t> dropped{0};
    std::atomic<std::uint64_t> currentGeneration{0};
    // Runs inside requestKeyframe, on the caller's thread.
    std::function<void()> onKeyframeRequest;

    void configureSession(SessionRequest request) override {
        ++configureCount;
        const std::lock_guard guard(mutex_);
        request_ = std::move(request);
    }
    void invalidateSession() override {
        ++invalidateCount;
        ++currentGeneration;
    }
    bool submitFrame(const platform::encode::PictureView&, std::uint64_t, bool,
                     std::optional<std::uint64_t>) override {
        ++submitCount;
        return true;
    }
    // When set, requestKeyframe counts and then throws, as a failing backend would.
    std::atomic<bool> keyframeRequestThrows{false};

    void requestKeyframe() override {
        ++keyframeRequests;
        if (keyframeRequestThrows) {
            throw std::runtime_error("keyframe request failed");
        }
        if (onKeyframeRequest) {
            onKeyframeRequest();
        }
    }
    std::uint64_t preEncodeDropped() const override { return dropped.load(); }
    std::uint64_t generation() const override { return currentGeneration.load(); }
    std::optional<std::int64_t> appliedBitrate() const override {
        const std::lock_guard guard(mutex_);
        return bitrate_;
    }
    void setAppliedBitrate(std::optional<std::int64_t> mbps) {
        const std::lock_guard guard(mutex_);
        bitrate_ = mbps;
    }
    std::uint64_t idleRefreshCount() const override { return 0; }

    SessionRequest lastRequest() const {
        const std::lock_guard guard(mutex_);
        return request_;
    }

private:
    mutable std::mutex mutex_;
    SessionRequest request_;
    std::optional<std::int64_t> bitrate_;
};

} // namespace slatewick::pipeline
