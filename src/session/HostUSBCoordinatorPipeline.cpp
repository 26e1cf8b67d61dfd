// The handlers a pipeline rebuild hands to the capture engine and the encoder. They run on the
// pipeline's threads, so each carries weak references and the generations of its pipeline and
// changes coordinator state only through a main-thread task that checks them again.

#include "session/HostUSBCoordinator.hpp"

#include "pipeline/CapturedFramePicture.hpp"
#include "session/KeyframeRequestDeferral.hpp"

namespace slatewick::session {

void HostUSBCoordinator::installFrameAdmission(FrameAdmission admission) {
    const std::lock_guard guard(frameAdmission_->lock);
    auto& held = frameAdmission_->admission;
    if (held && (admission.run < held->run || admission.timestamp < held->timestamp)) {
        return;
    }
    held = std::move(admission);
}

HostUSBCoordinator::PipelineCallbacks
HostUSBCoordinator::makePipelineCallbacks(std::uint64_t encoderGeneration) {
    const std::weak_ptr<HostUSBCoordinator> weakSelf = weak_from_this();
    const std::weak_ptr<transport::DualChannelClient> weakClient = activeClient_;
    const std::weak_ptr<pipeline::VideoEncoder> weakEncoder = encoder_;
    const std::uint64_t pipelineGeneration = pipelineGeneration_;
    std::uint64_t telemetryGeneration = 0;
    {
        const std::lock_guard guard(telemetryLock_);
        telemetryGeneration = telemetryGeneration_;
    }
    auto& executor = executor_;

    // Runs `work` on the main thread while the client is still the active one of this pipeline.
    const auto onMain = [weakSelf, weakClient, pipelineGeneration,
                         &executor](std::function<void(HostUSBCoordinator&)> work) {
        executor.post([weakSelf, weakClient, pipelineGeneration, work = std::move(work)] {
            const auto self = weakSelf.lock();
            const auto client = weakClient.lock();
            if (!self || !client || self->activeClient_ != client ||
                self->pipelineGeneration_ != pipelineGeneration) {
                return;
            }
            work(*self);
        });
    };

    PipelineCallbacks callbacks;
    callbacks.handleCapturedFrame = [weakClient, weakEncoder,
                                     encoderGeneration](const pipeline::CapturedFrame& frame) {
        const auto client = weakClient.lock();
        const auto encoder = weakEncoder.lock();
        if (!client || !encoder) {
            return;
        }
        encoder->submitFrame(pipeline::pictureOf(frame), frame.timestampNs,
                             client->pendingVideoFrames() > 0, encoderGeneration);
    };
    callbacks.relayCaptureStop = [onMain](std::optional<pipeline::CaptureStopError> error) {
        onMain([error = std::move(error)](HostUSBCoordinator& self) {
            self.handleCaptureStopped(error);
        });
    };
    callbacks.handleEncodedPacket = [weakSelf, weakClient, weakEncoder, telemetryGeneration,
                                     admission = frameAdmission_,
                                     &executor](protocol::VideoFramePacket packet) {
        const auto client = weakClient.lock();
        if (!client) {
            return;
        }
        const std::uint64_t captured = packet.captureTimestampNs;
        bool sent = false;
        bool keyframeWanted = false;
        {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            // A frame the video channel drops to make room asks for a key frame; that request
            // waits until the telemetry lock is released.
            KeyframeRequestDeferral::Scope deferral;
            {
                const std::lock_guard guard(self->telemetryLock_);
                if (self->telemetryGeneration_ == telemetryGeneration) {
                    ++self->raw_.encodedFrames;
                    client->sendVideoFrame(std::move(packet));
                    sent = true;
                }
            }
            keyframeWanted = deferral.finish();
        }
        if (keyframeWanted) {
            if (const auto encoder = weakEncoder.lock()) {
                encoder->requestKeyframe();
            }
        }
        if (!sent) {
            return;
        }
        std::function<void()> apply;
        {
            const std::lock_guard guard(admission->lock);
            auto& waiting = admission->admission;
            if (waiting && waiting->run == telemetryGeneration && captured >= waiting->timestamp) {
                apply = std::move(waiting->apply);
                waiting.reset();
            }
        }
        if (apply) {
            executor.post(std::move(apply));
        }
    };
    callbacks.onEncoderFailure = [onMain](std::int32_t status) {
        onMain([status](HostUSBCoordinator& self) {
            const std::string text = "Video encoding failed (" + std::to_string(status) + ")";
            self.sessionIssue.set(SessionIssue{SessionIssue::Code::encoderFailed, text});
            self.endSession(text, true, std::nullopt);
        });
    };
    return callbacks;
}

} // namespace slatewick::session
