#pragma once

// Appends little-endian primitives and length-prefixed runs to one growing buffer. Every
// length prefix enforces a cap on the whole buffer (earlier fields, prefix and run together)
// of maxPayloadSize bytes, so a payload built with it always fits in a frame.

#include "protocol/Bytes.hpp"

#include <bit>
#include <cstdint>
#include <string_view>

namespace slatewick::protocol {

class BinaryWriter {
public:
    BinaryWriter() = default;
    explicit BinaryWriter(std::size_t reservedCapacity);
    // Starts with `prefixSize` zero bytes (room for a frame header, patched by the caller)
    // that the size cap does not count.
    BinaryWriter(std::size_t reservedCapacity, std::size_t prefixSize);

    void writeU8(std::uint8_t value) { append(value); }
    void writeU16(std::uint16_t value) { append(value); }
    void writeU32(std::uint32_t value) { append(value); }
    void writeU64(std::uint64_t value) { append(value); }
    void writeBool(bool value) { append(static_cast<std::uint8_t>(value ? 1 : 0)); }
    // Writes the bit pattern as is; NaN and infinities are the caller's to refuse.
    void writeFloat(float value) { append(std::bit_cast<std::uint32_t>(value)); }

    // Throws payloadTooLarge (appending nothing) when the buffer would pass maxPayloadSize
    // with the prefix and n more bytes. A negative n is a caller bug: std::invalid_argument.
    void writeLength(std::int64_t n);
    // The string's bytes as they are (UTF-8 expected) behind a u32 count.
    void writeString(std::string_view text);
    void writeData(ByteView bytes);

    // Everything written so far, a frame-header prefix included.
    ByteView data() const noexcept { return {data_.data(), size_}; }
    std::size_t size() const noexcept { return size_; }
    Bytes takeData() && {
        data_.resize(size_);
        return std::move(data_);
    }

private:
    // Fixed-width fields are stored into zeroed room kept past size_, which is much cheaper
    // per field than growing the vector each time.
    template <typename T> void append(T value) {
        if (data_.size() - size_ < sizeof(T)) {
            growRoom();
        }
        std::uint8_t* p = data_.data() + size_;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            p[i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        size_ += sizeof(T);
    }
    void growRoom();
    void appendRun(const std::uint8_t* bytes, std::size_t count);

    Bytes data_;
    std::size_t size_ = 0;
    std::size_t prefixSize_ = 0;
};

} // namespace slatewick::protocol
