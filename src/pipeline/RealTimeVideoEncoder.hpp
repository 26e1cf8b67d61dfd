#pragma once

#include "pipeline/VideoEncoder.hpp"
#include "platform/Clock.hpp"
#include "platform/DelayQueue.hpp"
#include "platform/MainExecutor.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/encode/CompressionSession.hpp"

#include <memory>

namespace slatewick::pipeline {

// The encoder of the host: one compression session at a time, captured frames kept by handle
// (other pictures copied into its own pool), at most `maxInFlightFrames` frames inside the
// compressor, the last frame re-encoded when capture goes quiet, and a key frame repaired when one
// was asked for and did not come.
class RealTimeVideoEncoder final : public VideoEncoder {
public:
    static constexpr const char* retireQueueLabel = "com.tallowfen.slatewicknova.encoder.retire";
    static constexpr const char* idleQueueLabel = "com.tallowfen.slatewicknova.encoder.idle";
    // Reported when five repairs in a row produced no key frame.
    static constexpr std::int32_t malfunctionStatus = -12912;
    static constexpr int maxRecoveryAttempts = 5;

    struct Options {
        std::int64_t maxInFlightFrames = 2;
        // Encoder threads; 0 chooses from the machine's cores.
        int threads = 0;
    };

    // Idle refreshes run on its own queue.
    RealTimeVideoEncoder(std::shared_ptr<platform::encode::CompressionSessionFactory> factory,
                         Options options);
    // Idle refreshes run on `idleQueue` (a ManualExecutor in tests), which must outlive this.
    RealTimeVideoEncoder(std::shared_ptr<platform::encode::CompressionSessionFactory> factory,
                         Options options, platform::MainExecutor& idleQueue,
                         const platform::Clock& clock);
    ~RealTimeVideoEncoder() override;
    RealTimeVideoEncoder(const RealTimeVideoEncoder&) = delete;
    RealTimeVideoEncoder& operator=(const RealTimeVideoEncoder&) = delete;

    void configureSession(SessionRequest request) override;
    void invalidateSession() override;
    bool submitFrame(const platform::encode::PictureView& image, std::uint64_t timestampNs,
                     bool transportBusy, std::optional<std::uint64_t> generation) override;
    void requestKeyframe() override;
    std::uint64_t preEncodeDropped() const override;
    std::uint64_t generation() const override;
    std::optional<std::int64_t> appliedBitrate() const override;
    std::uint64_t idleRefreshCount() const override;

    // Readouts for tests and diagnostics.
    std::optional<protocol::VideoCodec> sessionCodec() const;
    std::int64_t idleRefreshDelayMs() const;
    std::size_t inFlightCount() const;

private:
    struct Core;

    const std::shared_ptr<platform::encode::CompressionSessionFactory> factory_;
    const int threads_;
    std::unique_ptr<platform::DelayQueue> ownedIdleQueue_;
    std::shared_ptr<Core> core_;
    // Shared with its jobs: a job that retires the last session may also end the queue.
    std::shared_ptr<platform::SerialQueue> retirementQueue_;
};

} // namespace slatewick::pipeline
