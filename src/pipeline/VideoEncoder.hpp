#pragma once

#include "platform/encode/PictureBuffer.hpp"
#include "protocol/ColorProfile.hpp"
#include "protocol/VideoCodec.hpp"
#include "protocol/VideoFramePacket.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace slatewick::pipeline {

// The real-time video encoder of the session: one compression session per pipeline
// generation, fed with captured frames and delivering packets for the video channel. The
// encoder guards its own state; unless a line says otherwise every call may come from any
// thread.
class VideoEncoder {
public:
    // Called on the encoder's working threads, never on the main thread.
    using PacketHandler = std::function<void(protocol::VideoFramePacket)>;
    using FailureHandler = std::function<void(std::int32_t status)>;

    struct SessionRequest {
        std::int32_t width = 0;
        std::int32_t height = 0;
        protocol::VideoCodec preferredCodec = protocol::VideoCodec::hevc;
        std::int64_t bitrateMbps = 0;
        std::int64_t fps = 60;
        protocol::ColorProfile colorProfile = protocol::ColorProfile::sRGB;
        bool idleRefreshEnabled = false;
        std::int64_t idleRefreshDelayMs = 0;
        FailureHandler onFailure;
        PacketHandler onEncodedPacket;
    };

    virtual ~VideoEncoder() = default;

    // Main thread. Retires the running session and opens a new one; throws VideoEncoderError
    // when none can be opened, VideoEncoderCancelled when it was retired meanwhile.
    virtual void configureSession(SessionRequest request) = 0;
    // Retires the running compression session and every handler installed for it; frames of
    // the old generation are discarded from then on.
    virtual void invalidateSession() = 0;
    // Capture thread. True when the frame went to the compressor. A frame of another
    // generation, or without a session, is ignored.
    virtual bool submitFrame(const platform::encode::PictureView& image, std::uint64_t timestampNs,
                             bool transportBusy, std::optional<std::uint64_t> generation) = 0;
    // The next encoded frame is a key frame.
    virtual void requestKeyframe() = 0;
    // Frames dropped before encoding by the current session; 0 when none is configured.
    virtual std::uint64_t preEncodeDropped() const = 0;
    virtual std::uint64_t generation() const = 0;
    // Mbps of the live session.
    virtual std::optional<std::int64_t> appliedBitrate() const = 0;
    virtual std::uint64_t idleRefreshCount() const = 0;
};

} // namespace slatewick::pipeline
