#pragma once

// Reads little-endian primitives and length-prefixed runs out of borrowed bytes, checking the
// bounds before every read: short input is truncatedFrame, never an out-of-range access.
// The bytes must outlive the reader. offset() only grows; see each read for where it stands
// after a failure.

#include "protocol/Bytes.hpp"

#include <bit>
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
    void requireAvailable(std::ptrdiff_t n) const {
        if (n < 0 || remaining() < n) {
            throwTruncated();
        }
    }

    // On truncatedFrame the offset is unchanged.
    std::uint8_t readU8() { return load<std::uint8_t>(); }
    std::uint16_t readU16() { return load<std::uint16_t>(); }
    std::uint32_t readU32() { return load<std::uint32_t>(); }
    std::uint64_t readU64() { return load<std::uint64_t>(); }
    // Consumes the byte even when it is neither 0 nor 1 (invalidPayload).
    bool readBool() {
        const std::uint8_t byte = readU8();
        if (byte > 1) {
            throwInvalidBool(byte);
        }
        return byte == 1;
    }
    // Consumes four bytes even when they are a NaN or an infinity (invalidPayload).
    float readFloat() {
        const std::uint32_t bits = readU32();
        // An all-ones exponent is a NaN or an infinity; zeros and subnormals pass unchanged.
        if ((bits & 0x7F800000U) == 0x7F800000U) {
            throwNonFinite();
        }
        return std::bit_cast<float>(bits);
    }

    // A u32 count then that many bytes. A count above maxPayloadSize is payloadTooLarge, one
    // above remaining() truncatedFrame; both leave the offset just past the prefix, and both
    // are checked before anything is allocated.
    Bytes readData();
    // As readData, but borrows the run from the reader's bytes instead of copying it.
    ByteView readDataView();
    // As readData, then strict UTF-8 (invalidPayload "Invalid UTF-8 string", offset past the run).
    std::string readString();

private:
    // Fixed-width reads sit on the per-sample path, so they are inline; the throws are not.
    template <typename T> T load() {
        if (remaining() < static_cast<std::ptrdiff_t>(sizeof(T))) {
            throwTruncated();
        }
        const std::uint8_t* p = data_.data() + offset_;
        T value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            value = static_cast<T>(value | static_cast<T>(static_cast<T>(p[i]) << (8 * i)));
        }
        offset_ += static_cast<std::ptrdiff_t>(sizeof(T));
        return value;
    }

    [[noreturn]] static void throwTruncated();
    [[noreturn]] static void throwInvalidBool(std::uint8_t byte);
    [[noreturn]] static void throwNonFinite();

    ByteView data_;
    std::ptrdiff_t offset_ = 0;
};

} // namespace slatewick::protocol
