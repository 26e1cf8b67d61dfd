#pragma once

#include "platform/encode/CompressionSession.hpp"
#include "platform/encode/PictureBuffer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace slatewick::platform::encode {

// Decodes the video the host sends, as the iPad does: parameter sets and NAL units handed
// over one by one, without start codes. Pictures come out as I420.
class LibavcodecDecoder {
public:
    using NalUnits = std::vector<std::span<const std::uint8_t>>;
    // How the stream says its pictures are to be read, as ITU-T H.273 code points (2 is
    // unspecified): what a receiver that honours the tags converts by.
    struct ColorDescription {
        int primaries = 2;
        int transfer = 2;
        int matrix = 2;
        bool fullRange = false;

        friend bool operator==(const ColorDescription&, const ColorDescription&) = default;
    };

    // Throws std::runtime_error when libavcodec has no decoder for the codec.
    explicit LibavcodecDecoder(Codec codec);
    ~LibavcodecDecoder();
    LibavcodecDecoder(const LibavcodecDecoder&) = delete;
    LibavcodecDecoder& operator=(const LibavcodecDecoder&) = delete;

    // The decoded picture of this access unit, or nothing when the decoder rejected it or
    // has none to show yet.
    std::optional<PictureBuffer> decode(const NalUnits& parameterSets, const NalUnits& units);
    // The colour description of the last decoded picture.
    const ColorDescription& colorDescription() const { return color_; }

private:
    struct Contexts;
    std::unique_ptr<Contexts> av_;
    std::vector<std::uint8_t> annexB_;
    ColorDescription color_;
};

} // namespace slatewick::platform::encode
