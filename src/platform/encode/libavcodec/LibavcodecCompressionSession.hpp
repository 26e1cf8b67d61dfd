#pragma once

#include "platform/encode/CompressionSession.hpp"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVBufferRef;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace slatewick::platform::encode {

// One libavcodec encoder with its own output thread: pictures are converted to the encoder's
// layout and compressed there, and each output handler runs there in submission order.
class LibavcodecCompressionSession final : public CompressionSession {
public:
    // Opens `encoderName` for the configuration; nothing and `status` set when it cannot.
    static std::unique_ptr<LibavcodecCompressionSession> open(const std::string& encoderName,
                                                              const SessionConfig& config,
                                                              const std::string& renderNode,
                                                              std::int32_t& status);

    // Sets one of the encoder's own options; a refusal is logged with its status and returned.
    static std::int32_t setEncoderOption(AVCodecContext* context, const char* key,
                                         const std::string& value);

    ~LibavcodecCompressionSession() override;

    std::int32_t encode(platform::PixelBuffer picture, std::int64_t presentationTimeNs,
                        bool forceKeyFrame, OutputHandler handler) override;
    void flush() override;
    Codec codec() const override { return codec_; }
    std::string encoderName() const override { return encoderName_; }

private:
    struct Job {
        platform::PixelBuffer picture;
        std::int64_t pts = 0;
        bool forceKeyFrame = false;
        OutputHandler handler;
    };
    struct Pending {
        std::int64_t pts;
        OutputHandler handler;
    };
    struct Contexts;

    LibavcodecCompressionSession(std::unique_ptr<Contexts> contexts, Codec codec,
                                 std::string encoderName);
    void run();
    void encodeJob(Job& job);
    // The frame to send for the picture: the picture itself when the encoder takes its layout,
    // else the session's own frame converted from it; nothing and `status` set on failure.
    AVFrame* input(const platform::PixelBuffer& picture, std::int32_t& status);
    std::int32_t convert(const platform::PixelBuffer& picture);
    void drainPackets();
    void failPending(std::int32_t status);

    std::unique_ptr<Contexts> av_;
    const Codec codec_;
    const std::string encoderName_;
    std::vector<std::uint8_t> headers_;
    // Vectors, short and reused, so that a warm session queues without allocating.
    std::vector<Pending> pending_; // output thread only

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Job> jobs_;
    bool busy_ = false;
    bool stopping_ = false;
    std::int32_t brokenStatus_ = 0;
    std::thread thread_;
};

} // namespace slatewick::platform::encode
