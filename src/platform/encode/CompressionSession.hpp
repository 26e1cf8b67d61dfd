#pragma once

#include "platform/encode/PictureBuffer.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace slatewick::platform::encode {

enum class Codec : std::uint8_t { hevc, h264 };

enum class ColorPrimaries : std::uint8_t { bt709, displayP3 };

// What a real-time compression session is opened with.
struct SessionConfig {
    Codec codec = Codec::hevc;
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t bitsPerSecond = 0;
    // The data-rate cap: at most this many bytes in any window of `rateWindowSeconds`.
    std::int64_t maxBytesPerWindow = 0;
    double rateWindowSeconds = 1.0;
    std::int64_t framesPerSecond = 60;
    std::int64_t maxKeyFrameInterval = 120;
    ColorPrimaries primaries = ColorPrimaries::bt709;
    // Encoder threads; set explicitly because the libraries' defaults oversubscribe.
    int threads = 4;
};

// One compressed access unit as the encoder wrote it: Annex-B NAL units with start codes.
struct EncodedSample {
    // 0, or the encoder's negative error code.
    std::int32_t status = 0;
    // The encoder produced nothing for the frame.
    bool dropped = false;
    std::span<const std::uint8_t> annexB;
    // The session's out-of-band headers (parameter sets, Annex-B), the same for every sample.
    std::span<const std::uint8_t> headers;
};

// Called once per encoded frame on the session's output thread, in submission order.
using OutputHandler = std::function<void(const EncodedSample&)>;

// A live compression session. `encode` may be called from any thread, one call at a time.
// Outputs arrive on the session's own thread; none arrives after the destructor returned.
class CompressionSession {
public:
    virtual ~CompressionSession() = default;

    // Queues the picture, whose pixels must not change while the session holds the handle; 0
    // when it was accepted, else an error code and no output follows.
    virtual std::int32_t encode(platform::PixelBuffer picture, std::int64_t presentationTimeNs,
                                bool forceKeyFrame, OutputHandler handler) = 0;
    // Waits until every queued picture has produced its output.
    virtual void flush() = 0;
    virtual Codec codec() const = 0;
    // The encoder library's name for what runs this session ("libx264", "hevc_vaapi", ...).
    virtual std::string encoderName() const = 0;
};

// Opens sessions; one small object per backend, chosen once at start-up.
class CompressionSessionFactory {
public:
    struct Opened {
        std::unique_ptr<CompressionSession> session;
        // The last error code when no session could be opened.
        std::int32_t status = 0;
    };

    virtual ~CompressionSessionFactory() = default;
    // Opens a session of exactly the configured codec, or reports why none could be opened.
    virtual Opened open(const SessionConfig& config) = 0;
};

// The backend for this machine: libavcodec (hardware first) unless a test passes its own.
std::shared_ptr<CompressionSessionFactory> makeCompressionSessionFactory();

} // namespace slatewick::platform::encode
