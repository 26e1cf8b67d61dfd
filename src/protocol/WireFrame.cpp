#include "protocol/WireFrame.hpp"

#include "protocol/BinaryReader.hpp"
#include "protocol/BinaryWriter.hpp"
#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/DisplayProtocolError.hpp"

namespace slatewick::protocol {

Bytes encodeWireFrame(std::uint8_t version, MessageType type, ByteView payload) {
    const auto n = static_cast<std::int64_t>(payload.size());
    if (n > std::int64_t{DisplayProtocolConstants::maxPayloadSize}) {
        throw DisplayProtocolError::payloadTooLarge(n);
    }
    BinaryWriter writer(payload.size() + DisplayProtocolConstants::headerSize);
    writer.writeU32(DisplayProtocolConstants::magic);
    writer.writeU8(version);
    writer.writeU8(code(type));
    writer.writeU32(static_cast<std::uint32_t>(n));
    Bytes bytes = std::move(writer).takeData();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

Bytes encodeWireFrame(const WireFrame& frame) {
    return encodeWireFrame(frame.version, frame.type, ByteView(frame.payload));
}

WireFrame decodeWireFrame(ByteView bytes) {
    BinaryReader reader(bytes);
    const std::uint32_t magic = reader.readU32();
    if (magic != DisplayProtocolConstants::magic) {
        throw DisplayProtocolError::invalidMagic(magic);
    }
    const std::uint8_t version = reader.readU8();
    if (version != DisplayProtocolConstants::version) {
        throw DisplayProtocolError::unsupportedVersion(version);
    }
    const std::uint8_t typeCode = reader.readU8();
    const auto type = messageTypeFromCode(typeCode);
    if (!type) {
        throw DisplayProtocolError::unknownMessageType(typeCode);
    }
    const std::uint32_t length = reader.readU32();
    if (length > DisplayProtocolConstants::maxPayloadSize) {
        throw DisplayProtocolError::payloadTooLarge(std::int64_t{length});
    }
    reader.requireAvailable(length);
    const ByteView payload = bytes.subspan(DisplayProtocolConstants::headerSize, length);
    return WireFrame{DisplayProtocolConstants::version, *type,
                     Bytes(payload.begin(), payload.end())};
}

} // namespace slatewick::protocol
