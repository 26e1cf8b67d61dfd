#pragma once

// Bit set over one byte describing a video frame. Bits without a name are carried unchanged.

#include <cstdint>

namespace slatewick::protocol {

struct VideoFrameFlags {
    std::uint8_t rawValue = 0;

    // The frame decodes on its own.
    static const VideoFrameFlags keyframe;
    // The payload starts with the codec's parameter sets: a u8 count, then each set as a
    // length-prefixed data run, then the compressed frame.
    static const VideoFrameFlags parameterSetsIncluded;

    constexpr bool contains(VideoFrameFlags other) const noexcept {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    constexpr bool isEmpty() const noexcept { return rawValue == 0; }

    friend constexpr VideoFrameFlags operator|(VideoFrameFlags a, VideoFrameFlags b) noexcept {
        return VideoFrameFlags{static_cast<std::uint8_t>(a.rawValue | b.rawValue)};
    }
    friend constexpr bool operator==(VideoFrameFlags, VideoFrameFlags) = default;
};

inline constexpr VideoFrameFlags VideoFrameFlags::keyframe{0x01};
inline constexpr VideoFrameFlags VideoFrameFlags::parameterSetsIncluded{0x02};

} // namespace slatewick::protocol
