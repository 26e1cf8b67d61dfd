#pragma once

// Compression of the frames on the video channel. Travels as one byte, its raw value.

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class VideoCodec : std::uint8_t {
    hevc = 0,
    h264 = 1,
};

constexpr std::uint8_t rawValue(VideoCodec value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<VideoCodec> videoCodecFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return VideoCodec::hevc;
    case 1:
        return VideoCodec::h264;
    default:
        return std::nullopt;
    }
}

} // namespace slatewick::protocol
