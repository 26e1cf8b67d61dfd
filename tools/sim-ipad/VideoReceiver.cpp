#include "sim-ipad/VideoReceiver.hpp"

#include "platform/encode/libavcodec/LibavcodecDecoder.hpp"
#include "protocol/VideoFrameFlags.hpp"
#include "sim-ipad/VideoPayloadReader.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <variant>

namespace slatewick::simipad {

using platform::encode::PictureBuffer;
using protocol::VideoCodec;

namespace {

// The parameter-set types a decoder needs before the first picture: SPS and PPS for H.264,
// VPS, SPS and PPS for HEVC.
bool hasEverySet(const VideoPayload& payload, VideoCodec codec) {
    const std::vector<int> needed =
        codec == VideoCodec::h264 ? std::vector<int>{7, 8} : std::vector<int>{32, 33, 34};
    return std::ranges::all_of(needed, [&](int type) {
        return std::ranges::any_of(payload.parameterSets, [&](auto set) {
            const int t = codec == VideoCodec::h264 ? (set[0] & 0x1F) : ((set[0] >> 1) & 0x3F);
            return t == type;
        });
    });
}

std::uint64_t percentile(std::vector<std::uint64_t> samples, double fraction) {
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::ranges::nth_element(samples, samples.begin() + static_cast<std::ptrdiff_t>(at));
    return samples[at];
}

} // namespace

VideoReceiver::VideoReceiver(const platform::Clock& clock, std::optional<std::uint64_t> keepFrame)
    : clock_(clock), keepFrame_(keepFrame) {}

VideoReceiver::~VideoReceiver() = default;

std::optional<std::string> VideoReceiver::receive(const protocol::VideoFramePacket& packet) {
    const std::lock_guard guard(decoding_);
    std::optional<std::string> problem;
    try {
        problem = decode(packet);
    } catch (const std::exception& error) {
        // This libavcodec has no decoder for the codec: every frame of it is refused.
        decoderCodec_.reset();
        decoder_.reset();
        problem = error.what();
    }
    if (problem) {
        // Later delta frames refer to a picture the decoder never had.
        referenceValid_ = false;
        refuse(*problem);
    }
    return problem;
}

std::optional<std::string> VideoReceiver::decode(const protocol::VideoFramePacket& packet) {
    const auto read = readVideoPayload(packet);
    if (const auto* problem = std::get_if<std::string>(&read)) {
        return *problem;
    }
    const auto& payload = std::get<VideoPayload>(read);
    const bool key = packet.flags.contains(protocol::VideoFrameFlags::keyframe);
    if (!payload.parameterSets.empty() && !hasEverySet(payload, packet.codec)) {
        return std::string("key frame without every parameter set of its codec");
    }
    if (decoderCodec_ != packet.codec) {
        if (!key) {
            return std::string(decoderCodec_ ? "delta frame of another codec"
                                             : "delta frame before the first key frame");
        }
        if (payload.parameterSets.empty()) {
            return std::string("key frame without parameter sets to start the decoder");
        }
        decoder_ = std::make_unique<platform::encode::LibavcodecDecoder>(
            packet.codec == VideoCodec::h264 ? platform::encode::Codec::h264
                                             : platform::encode::Codec::hevc);
        decoderCodec_ = packet.codec;
    } else if (!key && !referenceValid_) {
        return std::string("delta frame without a picture to refer to");
    }
    auto picture = decoder_->decode(payload.parameterSets, payload.units);
    if (!picture) {
        return std::string("the decoder gave no picture");
    }
    referenceValid_ = true;
    const std::uint64_t now = clock_.uptimeNow();
    const std::lock_guard guard(lock_);
    auto& s = stats_;
    ++s.decoded;
    const std::pair size{picture->width, picture->height};
    if (std::ranges::find(s.sizes, size) == s.sizes.end()) {
        s.sizes.push_back(size);
    }
    if (latencies_.size() < maxLatencySamples) {
        latencies_.push_back(now > packet.captureTimestampNs ? now - packet.captureTimestampNs : 0);
    }
    if (!firstCapture_) {
        firstCapture_ = packet.captureTimestampNs;
    }
    lastCapture_ = packet.captureTimestampNs;
    if (!keepFrame_ || *keepFrame_ == s.decoded) {
        kept_ = std::move(*picture);
    }
    return std::nullopt;
}

void VideoReceiver::refuse(const std::string& problem) {
    const std::lock_guard guard(lock_);
    ++stats_.refused;
    if (!stats_.firstProblem) {
        stats_.firstProblem = problem;
    }
}

DecodedVideoStats VideoReceiver::stats() const {
    const std::lock_guard guard(lock_);
    DecodedVideoStats s = stats_;
    if (!latencies_.empty()) {
        s.latencyP50Ns = percentile(latencies_, 0.50);
        s.latencyP99Ns = percentile(latencies_, 0.99);
    }
    if (s.decoded > 1 && lastCapture_ > *firstCapture_) {
        s.framesPerSecond = static_cast<double>(s.decoded - 1) * 1e9 /
                            static_cast<double>(lastCapture_ - *firstCapture_);
    }
    return s;
}

std::optional<PictureBuffer> VideoReceiver::keptPicture() const {
    const std::lock_guard guard(lock_);
    return kept_;
}

namespace {

// Display P3 values shown on an sRGB screen, as a receiver that honours the stream's primaries
// shows them: the shared transfer curve decoded, the primaries converted in linear light (a
// P3 colour outside sRGB clips), the curve encoded again.
class P3ToSrgb {
public:
    P3ToSrgb() {
        for (int v = 0; v < 256; ++v) {
            const double e = v / 255.0;
            decode_[static_cast<std::size_t>(v)] =
                e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
        }
        for (std::size_t i = 0; i < encode_.size(); ++i) {
            const double l = static_cast<double>(i) / static_cast<double>(encode_.size() - 1);
            const double e = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
            encode_[i] = static_cast<std::uint8_t>(std::lround(e * 255));
        }
    }

    void apply(std::uint8_t* rgb) const {
        // Linear P3 to linear sRGB (both with the D65 white).
        static constexpr double m[3][3] = {
            {1.2249, -0.2247, 0.0}, {-0.0420, 1.0419, 0.0}, {-0.0197, -0.0786, 1.0979}};
        const double in[3] = {decode_[rgb[0]], decode_[rgb[1]], decode_[rgb[2]]};
        for (int c = 0; c < 3; ++c) {
            const double l =
                std::clamp(m[c][0] * in[0] + m[c][1] * in[1] + m[c][2] * in[2], 0.0, 1.0);
            rgb[c] = encode_[static_cast<std::size_t>(
                std::lround(l * static_cast<double>(encode_.size() - 1)))];
        }
    }

private:
    std::array<double, 256> decode_{};
    std::array<std::uint8_t, 16384> encode_{};
};

} // namespace

std::vector<std::uint8_t> rgbOf(const PictureBuffer& picture) {
    const auto w = picture.width;
    const auto h = picture.height;
    const auto cw = (w + 1) / 2;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3));
    const auto clamp = [](double v) {
        return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
    };
    static const P3ToSrgb p3ToSrgb;
    const bool p3 = picture.colorPrimaries == 12;
    for (std::int64_t y = 0; y < h; ++y) {
        for (std::int64_t x = 0; x < w; ++x) {
            const auto c = static_cast<std::size_t>((y / 2) * cw + x / 2);
            const double luma =
                1.1644 * (picture.planes[0][static_cast<std::size_t>(y * w + x)] - 16);
            const double cb = picture.planes[1][c] - 128.0;
            const double cr = picture.planes[2][c] - 128.0;
            auto* out = &rgb[static_cast<std::size_t>((y * w + x) * 3)];
            out[0] = clamp(luma + 1.7927 * cr);
            out[1] = clamp(luma - 0.2132 * cb - 0.5329 * cr);
            out[2] = clamp(luma + 2.1124 * cb);
            if (p3) {
                p3ToSrgb.apply(out);
            }
        }
    }
    return rgb;
}

bool writePortablePixmap(const PictureBuffer& picture, const std::string& path) {
    const auto rgb = rgbOf(picture);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"),
                                                               &std::fclose);
    if (!file) {
        return false;
    }
    const bool written =
        std::fprintf(file.get(), "P6\n%lld %lld\n255\n", static_cast<long long>(picture.width),
                     static_cast<long long>(picture.height)) > 0 &&
        std::fwrite(rgb.data(), 1, rgb.size(), file.get()) == rgb.size();
    return written && std::fflush(file.get()) == 0;
}

} // namespace slatewick::simipad
