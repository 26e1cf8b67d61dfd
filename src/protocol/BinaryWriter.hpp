#pragma once

// Appends little-endian primitives and length-prefixed runs to one growing buffer. Every
// length prefix enforces a cap on the whole buffer (earlier fields, prefix and run together)
// of maxPayloadSize bytes, so a payload built with it always fits in a frame.

#include "protocol/Bytes.hpp"

#include <cstdint>
#include <string_view>

namespace slatewick::protocol {

class BinaryWriter {
public:
    BinaryWriter() = default;
    explicit BinaryWriter(std::size_t reservedCapacity);

    void writeU8(std::uint8_t value);
    void writeU16(std::uint16_t value);
    void writeU32(std::uint32_t value);
    void writeU64(std::uint64_t value);
    void writeBool(bool value);
    // Writes the bit pattern as is; NaN and infinities are the caller's to refuse.
    void writeFloat(float value);

    // Throws payloadTooLarge (appending nothing) when the buffer would pass maxPayloadSize
    // with the prefix and n more bytes. A negative n is a caller bug: std::invalid_argument.
    void writeLength(std::int64_t n);
    // The string's bytes as they are (UTF-8 expected) behind a u32 count.
    void writeString(std::string_view text);
    void writeData(ByteView bytes);

    const Bytes& data() const& noexcept { return data_; }
    Bytes takeData() && noexcept { return std::move(data_); }

private:
    Bytes data_;
};

} // namespace slatewick::protocol
