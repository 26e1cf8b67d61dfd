#pragma once

// Reads little-endian primitives and length-prefixed runs out of borrowed bytes, checking the
// bounds before every read: short input is truncatedFrame, never an out-of-range access.
// The bytes must outlive the reader. offset() only grows; see each read for where it stands
// after a failure.

#include "protocol/Bytes.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace slatewick::protocol {

class BinaryReader {
public:
    explicit BinaryReader(ByteView data) noexcept : data_(data) {}

    ByteView data() const noexcept { return data_; }
    std::ptrdiff_t offset() const noexcept { return offset_; }
    std::ptrdiff_t remaining() const noexcept {
        return static_cast<std::ptrdiff_t>(data_.size()) - offset_;
    }

    // truncatedFrame unless 0 <= n <= remaining().
    void requireAvailable(std::ptrdiff_t n) const;

    // On truncatedFrame the offset is unchanged.
    std::uint8_t readU8();
    std::uint16_t readU16();
    std::uint32_t readU32();
    std::uint64_t readU64();
    // Consumes the byte even when it is neither 0 nor 1 (invalidPayload).
    bool readBool();
    // Consumes four bytes even when they are a NaN or an infinity (invalidPayload).
    float readFloat();

    // A u32 count then that many bytes. A count above maxPayloadSize is payloadTooLarge, one
    // above remaining() truncatedFrame; both leave the offset just past the prefix, and both
    // are checked before anything is allocated.
    Bytes readData();
    // As readData, but borrows the run from the reader's bytes instead of copying it.
    ByteView readDataView();
    // As readData, then strict UTF-8 (invalidPayload "Invalid UTF-8 string", offset past the run).
    std::string readString();

private:
    const std::uint8_t* take(std::ptrdiff_t n);

    ByteView data_;
    std::ptrdiff_t offset_ = 0;
};

} // namespace slatewick::protocol
