#pragma once

#include "platform/Clock.hpp"
#include "platform/encode/PictureBuffer.hpp"
#include "protocol/VideoFramePacket.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace slatewick::platform::encode {
class LibavcodecDecoder;
}

namespace slatewick::simipad {

// What the iPad made of the video of one session once it decoded it.
struct DecodedVideoStats {
    std::uint64_t decoded = 0;
    // Frames refused before decoding (a malformed payload, missing parameter sets, a delta
    // frame with nothing to refer to) or that the decoder could not turn into a picture.
    std::uint64_t refused = 0;
    std::optional<std::string> firstProblem;
    // Every picture size seen, in order of first appearance.
    std::vector<std::pair<std::int64_t, std::int64_t>> sizes;
    // Decoded frames per second of capture time, from the first to the last decoded frame.
    std::optional<double> framesPerSecond;
    // Capture timestamp to decoded picture, on the host's uptime clock.
    std::optional<std::uint64_t> latencyP50Ns;
    std::optional<std::uint64_t> latencyP99Ns;
};

// Decodes the frames of one session in order, as the iPad's decoder does, after checking each
// payload and its parameter sets, and keeps one decoded picture (the last, or the N-th).
// Thread-safe; frames are decoded one at a time.
class VideoReceiver {
public:
    // Enough for the percentiles of a session of more than four hours at 60 fps.
    static constexpr std::size_t maxLatencySamples = 1 << 20;

    // `keepFrame`: the 1-based number of the decoded picture to keep; absent keeps the last.
    explicit VideoReceiver(const platform::Clock& clock,
                           std::optional<std::uint64_t> keepFrame = std::nullopt);
    ~VideoReceiver();
    VideoReceiver(const VideoReceiver&) = delete;
    VideoReceiver& operator=(const VideoReceiver&) = delete;

    // The reason the frame was refused, or nothing when it decoded. A libavcodec without a
    // decoder for the codec refuses every frame of it, saying so.
    std::optional<std::string> receive(const protocol::VideoFramePacket& packet);

    DecodedVideoStats stats() const;
    // The kept picture (I420, video range) once there is one.
    std::optional<platform::encode::PictureBuffer> keptPicture() const;

private:
    std::optional<std::string> decode(const protocol::VideoFramePacket& packet);
    void refuse(const std::string& problem);

    const platform::Clock& clock_;
    const std::optional<std::uint64_t> keepFrame_;
    std::mutex decoding_;
    // Decoding state, under `decoding_`.
    std::unique_ptr<platform::encode::LibavcodecDecoder> decoder_;
    std::optional<protocol::VideoCodec> decoderCodec_;
    bool referenceValid_ = false;

    mutable std::mutex lock_;
    DecodedVideoStats stats_;
    std::vector<std::uint64_t> latencies_;
    std::optional<std::uint64_t> firstCapture_;
    std::uint64_t lastCapture_ = 0;
    std::optional<platform::encode::PictureBuffer> kept_;
};

// The sRGB samples (3 bytes a pixel, rows top to bottom) of an I420 picture in the BT.709 video
// range, which is how the host tags its stream, as a screen shows them: a picture whose stream
// names Display P3 primaries is converted to sRGB ones.
std::vector<std::uint8_t> rgbOf(const platform::encode::PictureBuffer& picture);

// Writes the picture as a binary PPM (P6). False when the file cannot be written.
bool writePortablePixmap(const platform::encode::PictureBuffer& picture, const std::string& path);

} // namespace slatewick::simipad
