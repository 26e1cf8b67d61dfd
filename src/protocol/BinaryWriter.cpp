#include "protocol/BinaryWriter.hpp"

#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/DisplayProtocolError.hpp"

#include <bit>
#include <stdexcept>

namespace slatewick::protocol {

BinaryWriter::BinaryWriter(std::size_t reservedCapacity) {
    data_.reserve(reservedCapacity);
}

void BinaryWriter::writeU8(std::uint8_t value) {
    data_.push_back(value);
}

void BinaryWriter::writeU16(std::uint16_t value) {
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value),
                                   static_cast<std::uint8_t>(value >> 8)};
    data_.insert(data_.end(), bytes, bytes + 2);
}

void BinaryWriter::writeU32(std::uint32_t value) {
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    data_.insert(data_.end(), bytes, bytes + 4);
}

void BinaryWriter::writeU64(std::uint64_t value) {
    std::uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    data_.insert(data_.end(), bytes, bytes + 8);
}

void BinaryWriter::writeBool(bool value) {
    data_.push_back(value ? 1 : 0);
}

void BinaryWriter::writeFloat(float value) {
    writeU32(std::bit_cast<std::uint32_t>(value));
}

void BinaryWriter::writeLength(std::int64_t n) {
    if (n < 0) {
        throw std::invalid_argument("BinaryWriter::writeLength: negative length");
    }
    // Signed 64-bit arithmetic throughout: neither side of the comparison can wrap.
    constexpr std::int64_t cap = DisplayProtocolConstants::maxPayloadSize;
    const auto c = static_cast<std::int64_t>(data_.size());
    if (n > cap - 4 - c) {
        constexpr std::int64_t maxCarried = 0xFFFFFFFF;
        throw DisplayProtocolError::payloadTooLarge(n > maxCarried ? maxCarried : c + n + 4);
    }
    writeU32(static_cast<std::uint32_t>(n));
}

void BinaryWriter::writeString(std::string_view text) {
    writeLength(static_cast<std::int64_t>(text.size()));
    data_.insert(data_.end(), text.begin(), text.end());
}

void BinaryWriter::writeData(ByteView bytes) {
    writeLength(static_cast<std::int64_t>(bytes.size()));
    data_.insert(data_.end(), bytes.begin(), bytes.end());
}

} // namespace slatewick::protocol
