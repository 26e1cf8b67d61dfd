#include "sim-ipad/VideoPayloadReader.hpp"

#include "protocol/VideoFrameFlags.hpp"

namespace slatewick::simipad {

namespace {

int nalType(std::span<const std::uint8_t> nal, protocol::VideoCodec codec) {
    return codec == protocol::VideoCodec::h264 ? (nal[0] & 0x1F) : ((nal[0] >> 1) & 0x3F);
}

bool isParameterSet(int type, protocol::VideoCodec codec) {
    return codec == protocol::VideoCodec::h264 ? (type == 7 || type == 8)
                                               : (type >= 32 && type <= 34);
}

bool isKeyPicture(int type, protocol::VideoCodec codec) {
    return codec == protocol::VideoCodec::h264 ? type == 5 : (type >= 16 && type <= 21);
}

} // namespace

std::variant<VideoPayload, std::string> readVideoPayload(const protocol::VideoFramePacket& packet) {
    const std::span<const std::uint8_t> bytes = packet.payload;
    const auto codec = packet.codec;
    const bool key = packet.flags.contains(protocol::VideoFrameFlags::keyframe);
    VideoPayload result;
    std::size_t at = 0;
    if (packet.flags.contains(protocol::VideoFrameFlags::parameterSetsIncluded)) {
        if (!key) {
            return std::string("parameter sets in front of a delta frame");
        }
        if (bytes.empty() || bytes[0] == 0) {
            return std::string("parameter-set count missing or zero");
        }
        const std::size_t count = bytes[0];
        at = 1;
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes.size() - at < 4) {
                return std::string("parameter-set length cut short");
            }
            // The prefix is the wire protocol's: little-endian lengths.
            const std::uint32_t length =
                std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
            at += 4;
            if (length == 0 || length > bytes.size() - at) {
                return std::string("parameter-set length out of bounds");
            }
            const auto set = bytes.subspan(at, length);
            if (!isParameterSet(nalType(set, codec), codec)) {
                return std::string("prefix holds a NAL unit that is no parameter set");
            }
            result.parameterSets.push_back(set);
            at += length;
        }
    }
    if (at == bytes.size()) {
        return std::string("no sample data");
    }
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) {
            return std::string("NAL length cut short");
        }
        // The sample is the decoder's: big-endian lengths.
        const std::uint32_t length =
            std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
            std::uint32_t{bytes[at + 2]} << 8 | std::uint32_t{bytes[at + 3]};
        at += 4;
        if (length == 0 || length > bytes.size() - at) {
            return std::string("NAL length out of bounds");
        }
        const auto nal = bytes.subspan(at, length);
        const int type = nalType(nal, codec);
        if (isParameterSet(type, codec)) {
            return std::string("parameter set inside the sample");
        }
        result.hasKeyPicture = result.hasKeyPicture || isKeyPicture(type, codec);
        result.units.push_back(nal);
        at += length;
    }
    if (result.hasKeyPicture != key) {
        return std::string(key ? "key flag on a frame without a key picture"
                               : "key picture without the key flag");
    }
    return result;
}

} // namespace slatewick::simipad
