// Feeds arbitrary bytes to the video payload reader as if the host had sent them. The first
// byte chooses the codec (bit 0: H.264) and the flags (bits 1 and 2: key frame, parameter
// sets); the rest is the payload. Whatever the reader accepts must account for every byte of
// the payload: its sets and units in order, each behind its 4-byte length, inside the payload.

#include "sim-ipad/VideoPayloadReader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <variant>

using namespace slatewick;

namespace {

[[noreturn]] void disagreement(const char* what) {
    std::fprintf(stderr, "video_payload_fuzz: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    protocol::VideoFramePacket packet;
    packet.codec = (data[0] & 1) != 0 ? protocol::VideoCodec::h264 : protocol::VideoCodec::hevc;
    packet.flags.rawValue = static_cast<std::uint8_t>((data[0] >> 1) & 3);
    packet.payload.assign(data + 1, data + size);
    const auto read = simipad::readVideoPayload(packet);
    const auto* payload = std::get_if<simipad::VideoPayload>(&read);
    if (payload == nullptr) {
        return 0;
    }
    const std::uint8_t* at = packet.payload.data();
    const std::uint8_t* end = at + packet.payload.size();
    if (!payload->parameterSets.empty()) {
        if (*at != payload->parameterSets.size()) {
            disagreement("the set count is not the first byte");
        }
        ++at;
    }
    const auto walk = [&](const auto& spans) {
        for (const auto span : spans) {
            if (span.empty() || span.data() != at + 4 || span.data() + span.size() > end) {
                disagreement("a NAL unit is not where its length puts it");
            }
            at = span.data() + span.size();
        }
    };
    walk(payload->parameterSets);
    walk(payload->units);
    if (at != end || payload->units.empty()) {
        disagreement("the accepted payload has bytes no NAL unit accounts for");
    }
    if (payload->hasKeyPicture != packet.flags.contains(protocol::VideoFrameFlags::keyframe)) {
        disagreement("a key flag that disagrees with the pictures was accepted");
    }
    return 0;
}
