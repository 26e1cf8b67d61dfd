#include "protocol/BinaryReader.hpp"

#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/DisplayProtocolError.hpp"
#include "protocol/Utf8.hpp"

#include <bit>
#include <string>

namespace slatewick::protocol {

namespace {

template <typename T> T loadLittleEndian(const std::uint8_t* p) noexcept {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        value |= static_cast<T>(static_cast<T>(p[i]) << (8 * i));
    }
    return value;
}

} // namespace

void BinaryReader::requireAvailable(std::ptrdiff_t n) const {
    if (n < 0 || remaining() < n) {
        throw DisplayProtocolError::truncatedFrame();
    }
}

const std::uint8_t* BinaryReader::take(std::ptrdiff_t n) {
    requireAvailable(n);
    const std::uint8_t* p = data_.data() + offset_;
    offset_ += n;
    return p;
}

std::uint8_t BinaryReader::readU8() {
    return *take(1);
}

std::uint16_t BinaryReader::readU16() {
    return loadLittleEndian<std::uint16_t>(take(2));
}

std::uint32_t BinaryReader::readU32() {
    return loadLittleEndian<std::uint32_t>(take(4));
}

std::uint64_t BinaryReader::readU64() {
    return loadLittleEndian<std::uint64_t>(take(8));
}

bool BinaryReader::readBool() {
    const std::uint8_t byte = readU8();
    if (byte > 1) {
        throw DisplayProtocolError::invalidPayload("Invalid boolean byte " + std::to_string(byte));
    }
    return byte == 1;
}

float BinaryReader::readFloat() {
    const std::uint32_t bits = readU32();
    // An all-ones exponent is a NaN or an infinity; zeros and subnormals pass unchanged.
    if ((bits & 0x7F800000U) == 0x7F800000U) {
        throw DisplayProtocolError::invalidPayload("Non-finite Float");
    }
    return std::bit_cast<float>(bits);
}

ByteView BinaryReader::readDataView() {
    const std::uint32_t n = readU32();
    if (n > DisplayProtocolConstants::maxPayloadSize) {
        throw DisplayProtocolError::payloadTooLarge(std::int64_t{n});
    }
    const std::uint8_t* p = take(static_cast<std::ptrdiff_t>(n));
    return {p, n};
}

Bytes BinaryReader::readData() {
    const ByteView run = readDataView();
    return Bytes(run.begin(), run.end());
}

std::string BinaryReader::readString() {
    const ByteView run = readDataView();
    if (!isValidUtf8(run)) {
        throw DisplayProtocolError::invalidPayload("Invalid UTF-8 string");
    }
    return std::string(run.begin(), run.end());
}

} // namespace slatewick::protocol
