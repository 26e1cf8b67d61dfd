#pragma once

// Cuts a received byte stream into frames. Feed it whatever a socket read returned with
// appendBytes, then call nextFrame until it returns no value. A bad header (magic, version,
// type, or a length above payloadLimit) drops everything buffered and throws; the bytes that
// arrive next are taken as the start of a new frame. An oversized length is refused from the
// header alone, before anything of that size is allocated or awaited.
//
// A payload is copied once: bytes of a frame that is still arriving go straight into that
// frame's own buffer, which nextFrame then hands out without another copy.

#include "protocol/Bytes.hpp"
#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/DisplayProtocolError.hpp"
#include "protocol/WireFrame.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace slatewick::protocol {

class WireFrameDecoder {
public:
    // The limit is lowered to maxPayloadSize when larger.
    explicit WireFrameDecoder(
        std::uint32_t payloadLimit = DisplayProtocolConstants::maxPayloadSize);

    void appendBytes(ByteView bytes);
    // At most one frame per call; no value while more bytes are needed.
    std::optional<WireFrame> nextFrame();

    std::uint32_t payloadLimit() const noexcept { return payloadLimit_; }
    // Bytes received and not yet handed out in a frame.
    std::size_t bufferedByteCount() const noexcept;

private:
    struct PendingFrame {
        MessageType type;
        std::uint32_t length;
        Bytes payload;
    };

    [[noreturn]] void resetAndThrow(const DisplayProtocolError& error);
    void compact();

    Bytes buffer_;
    std::ptrdiff_t readOffset_ = 0;
    std::uint32_t payloadLimit_;
    // A frame whose header has been accepted and whose payload is still arriving.
    std::optional<PendingFrame> pending_;
};

} // namespace slatewick::protocol
