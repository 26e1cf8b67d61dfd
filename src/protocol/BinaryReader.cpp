#include "protocol/BinaryReader.hpp"

#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/DisplayProtocolError.hpp"
#include "protocol/Utf8.hpp"

#include <string>

namespace slatewick::protocol {

void BinaryReader::throwTruncated() {
    throw DisplayProtocolError::truncatedFrame();
}

void BinaryReader::throwInvalidBool(std::uint8_t byte) {
    throw DisplayProtocolError::invalidPayload("Invalid boolean byte " + std::to_string(byte));
}

void BinaryReader::throwNonFinite() {
    throw DisplayProtocolError::invalidPayload("Non-finite Float");
}

ByteView BinaryReader::readDataView() {
    const std::uint32_t n = readU32();
    if (n > DisplayProtocolConstants::maxPayloadSize) {
        throw DisplayProtocolError::payloadTooLarge(std::int64_t{n});
    }
    requireAvailable(static_cast<std::ptrdiff_t>(n));
    const ByteView run = data_.subspan(static_cast<std::size_t>(offset_), n);
    offset_ += static_cast<std::ptrdiff_t>(n);
    return run;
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
