#pragma once

// One framed message: a 10-byte header (magic, version, type code, payload length) and the
// payload. encodeWireFrame/decodeWireFrame handle a single frame held in memory; streams go
// through WireFrameDecoder.

#include "protocol/Bytes.hpp"
#include "protocol/MessageType.hpp"

#include <cstdint>

namespace slatewick::protocol {

struct WireFrame {
    std::uint8_t version = 1;
    MessageType type = MessageType::sessionStopped;
    Bytes payload;

    friend bool operator==(const WireFrame&, const WireFrame&) = default;
};

// Writes the frame's version byte as stored. payloadTooLarge above maxPayloadSize.
Bytes encodeWireFrame(const WireFrame& frame);
Bytes encodeWireFrame(std::uint8_t version, MessageType type, ByteView payload);

// Checks magic, version, type and length in that order; bytes after the payload are ignored.
WireFrame decodeWireFrame(ByteView bytes);

} // namespace slatewick::protocol
