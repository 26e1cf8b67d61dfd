#include "protocol/BinaryWriter.hpp"

#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/DisplayProtocolError.hpp"

#include <algorithm>
#include <stdexcept>

namespace slatewick::protocol {

namespace {

// Room made at a time for fixed-width fields: every fixed-size payload fits in one step.
constexpr std::size_t fieldRoom = 64;

} // namespace

BinaryWriter::BinaryWriter(std::size_t reservedCapacity) {
    data_.reserve(reservedCapacity);
}

BinaryWriter::BinaryWriter(std::size_t reservedCapacity, std::size_t prefixSize)
    : size_(prefixSize), prefixSize_(prefixSize) {
    data_.reserve(std::max(reservedCapacity, prefixSize));
    data_.resize(prefixSize);
}

void BinaryWriter::growRoom() {
    // Use reserved capacity first; past it, the vector's own growth takes over.
    const std::size_t wanted = size_ + fieldRoom;
    data_.resize(data_.capacity() > size_ + 8 ? std::min(data_.capacity(), wanted) : wanted);
}

void BinaryWriter::appendRun(const std::uint8_t* bytes, std::size_t count) {
    // Long runs are copied once, without first zeroing room for them.
    data_.resize(size_);
    data_.insert(data_.end(), bytes, bytes + count);
    size_ = data_.size();
}

void BinaryWriter::writeLength(std::int64_t n) {
    if (n < 0) {
        throw std::invalid_argument("BinaryWriter::writeLength: negative length");
    }
    // Signed 64-bit arithmetic throughout: neither side of the comparison can wrap.
    constexpr std::int64_t cap = DisplayProtocolConstants::maxPayloadSize;
    const auto c = static_cast<std::int64_t>(size_ - prefixSize_);
    if (n > cap - 4 - c) {
        constexpr std::int64_t maxCarried = 0xFFFFFFFF;
        throw DisplayProtocolError::payloadTooLarge(n > maxCarried ? maxCarried : c + n + 4);
    }
    writeU32(static_cast<std::uint32_t>(n));
}

void BinaryWriter::writeString(std::string_view text) {
    writeLength(static_cast<std::int64_t>(text.size()));
    appendRun(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void BinaryWriter::writeData(ByteView bytes) {
    writeLength(static_cast<std::int64_t>(bytes.size()));
    appendRun(bytes.data(), bytes.size());
}

} // namespace slatewick::protocol
