#pragma once

#include "protocol/VideoFramePacket.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace slatewick::simipad {

// What the iPad reads out of a video packet's payload: the parameter sets of the prefix and
// the NAL units of the sample, each checked against the bytes that remain before it is used.
struct VideoPayload {
    std::vector<std::span<const std::uint8_t>> parameterSets;
    std::vector<std::span<const std::uint8_t>> units;
    // The sample holds an IDR (H.264) or IRAP (HEVC) picture.
    bool hasKeyPicture = false;
};

// Parses the payload of `packet` (which must outlive the result). A malformed payload, a
// parameter set inside the sample, a set in the prefix that is not one, or a key flag that
// disagrees with the pictures gives the reason as text.
std::variant<VideoPayload, std::string> readVideoPayload(const protocol::VideoFramePacket& packet);

} // namespace slatewick::simipad
