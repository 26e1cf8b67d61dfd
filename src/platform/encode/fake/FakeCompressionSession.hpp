#pragma once

#include "platform/encode/CompressionSession.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace slatewick::platform::encode {

// A compression session that keeps what it is given; the test completes each encode by hand,
// on whatever thread it likes, with the bytes it chooses.
class FakeCompressionSession final : public CompressionSession {
public:
    struct Encode {
        platform::PixelBuffer picture;
        std::int64_t pts = 0;
        bool forceKeyFrame = false;
        OutputHandler handler;
    };

    explicit FakeCompressionSession(Codec codec) : codec_(codec) {}

    std::int32_t encode(platform::PixelBuffer picture, std::int64_t pts, bool forceKeyFrame,
                        OutputHandler handler) override {
        const std::lock_guard guard(mutex_);
        if (refuseStatus != 0) {
            return refuseStatus;
        }
        encodes_.push_back({std::move(picture), pts, forceKeyFrame, std::move(handler)});
        ++encodeCount_;
        return 0;
    }
    void flush() override {}
    Codec codec() const override { return codec_; }
    std::string encoderName() const override { return "fake"; }

    // The next encode calls return this status and queue nothing.
    std::int32_t refuseStatus = 0;

    std::size_t pendingCount() const {
        const std::lock_guard guard(mutex_);
        return encodes_.size();
    }
    std::size_t encodeCount() const {
        const std::lock_guard guard(mutex_);
        return encodeCount_;
    }
    // Copies of what is waiting, oldest first, without completing it.
    std::vector<Encode> pending() const {
        const std::lock_guard guard(mutex_);
        return {encodes_.begin(), encodes_.end()};
    }
    // Completes the oldest encode with `sample` (no headers unless given).
    void completeOldest(const EncodedSample& sample) {
        Encode done;
        {
            const std::lock_guard guard(mutex_);
            done = std::move(encodes_.front());
            encodes_.pop_front();
        }
        done.handler(sample);
    }

private:
    const Codec codec_;
    mutable std::mutex mutex_;
    std::deque<Encode> encodes_;
    std::size_t encodeCount_ = 0;
};

// Opens fake sessions; codecs listed in `refused` fail with `refuseStatus`.
class FakeCompressionSessionFactory final : public CompressionSessionFactory {
public:
    Opened open(const SessionConfig& config) override {
        const std::lock_guard guard(mutex_);
        configs.push_back(config);
        for (const Codec codec : refused) {
            if (codec == config.codec) {
                return {nullptr, refuseStatus};
            }
        }
        auto session = std::make_unique<FakeCompressionSession>(config.codec);
        last = session.get();
        if (onOpen) {
            onOpen();
        }
        return {std::move(session), 0};
    }

    std::vector<Codec> refused;
    std::int32_t refuseStatus = -12902;
    std::vector<SessionConfig> configs;
    // The most recently opened session; valid while the encoder keeps it.
    FakeCompressionSession* last = nullptr;
    // Runs inside open, e.g. to retire the session while it is being configured.
    std::function<void()> onOpen;

private:
    std::mutex mutex_;
};

} // namespace slatewick::platform::encode
