#pragma once

#include "protocol/Bytes.hpp"
#include "protocol/VideoCodec.hpp"
#include "protocol/VideoFramePacket.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace slatewick::pipeline {

// Turns one encoded access unit (Annex-B, as the encoder writes it) into the video packet the
// iPad decodes. Pure: bytes in, packet out. The sample data are the NAL units each behind its
// length as a 4-byte big-endian number, without start codes and without parameter sets; the
// parameter sets travel in the packet's own prefix in front of every key frame.
class VideoPacketizer {
public:
    static constexpr std::size_t maxSampleBytes = 16777216;
    // 16 MiB minus the other fields of a video-frame message (two u64, two u8, four f32, the
    // u32 payload length), so the whole message stays within the frame limit.
    static constexpr std::size_t maxPayloadBytes = 16777178;
    static constexpr std::size_t maxParameterSets = 255;

    // The NAL units of an Annex-B stream, without start codes or trailing zero bytes.
    static std::vector<protocol::ByteView> splitAnnexB(protocol::ByteView stream);
    // The VPS/SPS/PPS NAL units of the encoder's headers, in their order.
    static std::vector<protocol::Bytes> parameterSets(protocol::ByteView headers,
                                                      protocol::VideoCodec codec);
    static bool isParameterSet(protocol::ByteView nal, protocol::VideoCodec codec);
    // IDR for H.264, any IRAP picture for HEVC.
    static bool isKeyFrameSlice(protocol::ByteView nal, protocol::VideoCodec codec);

    // Nothing when the sample is empty, too large, or its prefix cannot be written.
    static std::optional<protocol::VideoFramePacket>
    makeVideoPacket(protocol::ByteView annexBSample, protocol::ByteView headers,
                    std::uint64_t frameSeq, std::uint64_t captureTimestampNs,
                    protocol::VideoCodec codec);
};

} // namespace slatewick::pipeline
