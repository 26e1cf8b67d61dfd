#include "pipeline/VideoPacketizer.hpp"

#include "protocol/VideoFrameFlags.hpp"

#include <algorithm>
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
    std::size_t at = from + 2;
    while (at < stream.size()) {
        const void* one = std::memchr(stream.data() + at, 1, stream.size() - at);
        if (one == nullptr) {
            break;
        }
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(one) - stream.data());
        if (stream[at - 1] == 0 && stream[at - 2] == 0) {
            return at - 2;
        }
        ++at;
    }
    return stream.size();
}

// Calls `visit` with each NAL unit of an Annex-B stream, without start codes or trailing zero
// bytes. Walking the stream again is cheaper than collecting the units: the packetizer runs for
// every frame and allocates nothing but the packet.
template <typename Visit> void forEachNal(ByteView stream, Visit&& visit) {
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
            visit(stream.subspan(begin, end - begin));
        }
        start = next;
    }
}

std::uint8_t* writeLength(std::uint8_t* out, std::size_t length, bool bigEndian) {
    const auto value = static_cast<std::uint32_t>(length);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (bigEndian ? 24 - 8 * i : 8 * i));
    }
    return out + 4;
}

} // namespace

std::vector<ByteView> VideoPacketizer::splitAnnexB(ByteView stream) {
    std::vector<ByteView> units;
    forEachNal(stream, [&](ByteView nal) { units.push_back(nal); });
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
    forEachNal(headers, [&](ByteView nal) {
        if (isParameterSet(nal, codec)) {
            sets.emplace_back(nal.begin(), nal.end());
        }
    });
    return sets;
}

std::optional<protocol::VideoFramePacket>
VideoPacketizer::makeVideoPacket(ByteView annexBSample, ByteView headers, std::uint64_t frameSeq,
                                 std::uint64_t captureTimestampNs, VideoCodec codec) {
    struct Sets {
        std::size_t count = 0;
        std::size_t bytes = 0;
    };
    const auto countSets = [codec](ByteView stream) {
        Sets sets;
        forEachNal(stream, [&](ByteView nal) {
            if (isParameterSet(nal, codec)) {
                ++sets.count;
                sets.bytes += nal.size();
            }
        });
        return sets;
    };
    bool keyFrame = false;
    std::size_t dataBytes = 0;
    forEachNal(annexBSample, [&](ByteView nal) {
        if (!isParameterSet(nal, codec)) {
            keyFrame = keyFrame || isKeyFrameSlice(nal, codec);
            dataBytes += 4 + nal.size();
        }
    });
    if (dataBytes < 1 || dataBytes > maxSampleBytes) {
        return std::nullopt;
    }
    // The iPad takes parameter sets from the prefix only; an encoder that repeats them in the
    // stream has them moved there when its headers have none.
    ByteView setSource;
    Sets sets;
    if (keyFrame) {
        setSource = headers;
        sets = countSets(headers);
        if (sets.count == 0) {
            setSource = annexBSample;
            sets = countSets(annexBSample);
        }
        if (sets.count > maxParameterSets) {
            return std::nullopt;
        }
    }
    // The number of sets, then each behind its 4-byte length.
    const std::size_t prefixBytes = sets.count == 0 ? 0 : 1 + 4 * sets.count + sets.bytes;
    if (prefixBytes + dataBytes > maxPayloadBytes) {
        return std::nullopt;
    }
    auto flags = keyFrame ? protocol::VideoFrameFlags::keyframe : protocol::VideoFrameFlags{};
    if (sets.count > 0) {
        flags = flags | protocol::VideoFrameFlags::parameterSetsIncluded;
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
    packet.payload.resize(prefixBytes + dataBytes);
    auto* out = packet.payload.data();
    if (sets.count > 0) {
        *out++ = static_cast<std::uint8_t>(sets.count);
        forEachNal(setSource, [&](ByteView nal) {
            if (isParameterSet(nal, codec)) {
                out = writeLength(out, nal.size(), false);
                out = std::copy(nal.begin(), nal.end(), out);
            }
        });
    }
    forEachNal(annexBSample, [&](ByteView nal) {
        if (!isParameterSet(nal, codec)) {
            out = writeLength(out, nal.size(), true);
            out = std::copy(nal.begin(), nal.end(), out);
        }
    });
    return packet;
}

} // namespace slatewick::pipeline
