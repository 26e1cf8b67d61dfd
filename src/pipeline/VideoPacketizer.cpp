#include "pipeline/VideoPacketizer.hpp"

#include "protocol/BinaryWriter.hpp"
#include "protocol/VideoFrameFlags.hpp"

#include <cstring>

namespace slatewick::pipeline {

using protocol::Bytes;
using protocol::ByteView;
using protocol::VideoCodec;

namespace {

int nalType(ByteView nal, VideoCodec codec) {
    if (nal.empty()) {
        return -1;
    }
    return codec == VideoCodec::h264 ? (nal[0] & 0x1F) : ((nal[0] >> 1) & 0x3F);
}

// Offset of the next start code (00 00 01) at or after `from`, or the size.
std::size_t findStartCode(ByteView stream, std::size_t from) {
    for (std::size_t i = from; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            return i;
        }
    }
    return stream.size();
}

} // namespace

std::vector<ByteView> VideoPacketizer::splitAnnexB(ByteView stream) {
    std::vector<ByteView> units;
    std::size_t start = findStartCode(stream, 0);
    while (start < stream.size()) {
        const std::size_t begin = start + 3;
        const std::size_t next = findStartCode(stream, begin);
        std::size_t end = next;
        // A four-byte start code and trailing_zero_8bits both leave zeros before the next one.
        while (end > begin && stream[end - 1] == 0) {
            --end;
        }
        if (end > begin) {
            units.push_back(stream.subspan(begin, end - begin));
        }
        start = next;
    }
    return units;
}

bool VideoPacketizer::isParameterSet(ByteView nal, VideoCodec codec) {
    const int type = nalType(nal, codec);
    return codec == VideoCodec::h264 ? (type == 7 || type == 8)
                                     : (type == 32 || type == 33 || type == 34);
}

bool VideoPacketizer::isKeyFrameSlice(ByteView nal, VideoCodec codec) {
    const int type = nalType(nal, codec);
    return codec == VideoCodec::h264 ? type == 5 : (type >= 16 && type <= 21);
}

std::vector<Bytes> VideoPacketizer::parameterSets(ByteView headers, VideoCodec codec) {
    std::vector<Bytes> sets;
    for (const auto nal : splitAnnexB(headers)) {
        if (isParameterSet(nal, codec)) {
            sets.emplace_back(nal.begin(), nal.end());
        }
    }
    return sets;
}

std::optional<protocol::VideoFramePacket>
VideoPacketizer::makeVideoPacket(ByteView annexBSample, ByteView headers, std::uint64_t frameSeq,
                                 std::uint64_t captureTimestampNs, VideoCodec codec) {
    std::vector<ByteView> units;
    std::vector<Bytes> inBandSets;
    bool keyFrame = false;
    std::size_t dataBytes = 0;
    for (const auto nal : splitAnnexB(annexBSample)) {
        // The iPad takes parameter sets from the prefix only; an encoder that repeats them in
        // the stream has them moved there.
        if (isParameterSet(nal, codec)) {
            inBandSets.emplace_back(nal.begin(), nal.end());
            continue;
        }
        keyFrame = keyFrame || isKeyFrameSlice(nal, codec);
        units.push_back(nal);
        dataBytes += 4 + nal.size();
    }
    if (dataBytes < 1 || dataBytes > maxSampleBytes) {
        return std::nullopt;
    }
    auto flags = keyFrame ? protocol::VideoFrameFlags::keyframe : protocol::VideoFrameFlags{};
    protocol::BinaryWriter prefix(64);
    if (keyFrame) {
        auto sets = parameterSets(headers, codec);
        if (sets.empty()) {
            sets = std::move(inBandSets);
        }
        if (sets.size() > maxParameterSets) {
            return std::nullopt;
        }
        if (!sets.empty()) {
            flags = flags | protocol::VideoFrameFlags::parameterSetsIncluded;
            prefix.writeU8(static_cast<std::uint8_t>(sets.size()));
            try {
                for (const auto& set : sets) {
                    prefix.writeData(set);
                }
            } catch (const std::exception&) {
                return std::nullopt;
            }
        }
    }
    const auto prefixBytes = prefix.data();
    if (prefixBytes.size() + dataBytes > maxPayloadBytes) {
        return std::nullopt;
    }
    protocol::VideoFramePacket packet;
    packet.frameSeq = frameSeq;
    packet.captureTimestampNs = captureTimestampNs;
    packet.codec = codec;
    packet.flags = flags;
    packet.viewportX = 0;
    packet.viewportY = 0;
    packet.viewportWidth = 1;
    packet.viewportHeight = 1;
    packet.payload.resize(prefixBytes.size() + dataBytes);
    auto* out = packet.payload.data();
    if (!prefixBytes.empty()) {
        std::memcpy(out, prefixBytes.data(), prefixBytes.size());
        out += prefixBytes.size();
    }
    for (const auto nal : units) {
        const auto length = static_cast<std::uint32_t>(nal.size());
        out[0] = static_cast<std::uint8_t>(length >> 24);
        out[1] = static_cast<std::uint8_t>(length >> 16);
        out[2] = static_cast<std::uint8_t>(length >> 8);
        out[3] = static_cast<std::uint8_t>(length);
        std::memcpy(out + 4, nal.data(), nal.size());
        out += 4 + nal.size();
    }
    return packet;
}

} // namespace slatewick::pipeline
