#include "transport/USBMuxFraming.hpp"

#include "platform/PropertyListCodec.hpp"
#include "protocol/BinaryReader.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/PropertyListError.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace slatewick::transport::USBMuxFraming {

namespace {

constexpr std::uint32_t maxBodyLength = maxPacketLength - headerSize;

// Replies from usbmuxd hold a handful of dictionaries; a body with more is not one of them.
constexpr std::size_t maxContainers = 1000;

} // namespace

std::vector<std::uint8_t> encodePacket(const PropertyListDictionary& dictionary,
                                       std::uint32_t tag) {
    std::string body;
    try {
        body = platform::PropertyListCodec::encodeXml(dictionary);
    } catch (const std::exception& e) {
        throw PropertyListError(std::string("Property list could not be serialized: ") + e.what());
    }
    if (body.size() > maxBodyLength) {
        throw DisplayTransportError::usbmuxdError("Oversized usbmuxd plist");
    }
    const auto length = static_cast<std::uint32_t>(body.size());
    std::vector<std::uint8_t> packet;
    packet.reserve(headerSize + length);
    const auto put = [&packet](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) {
            packet.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    put(static_cast<std::uint32_t>(headerSize) + length);
    put(version);
    put(plistMessageType);
    put(tag);
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

std::uint32_t parseHeader(std::span<const std::uint8_t> bytes) {
    if (static_cast<std::ptrdiff_t>(bytes.size()) != headerSize) {
        throw DisplayTransportError::usbmuxdError("Invalid usbmuxd header length");
    }
    protocol::BinaryReader reader(bytes);
    const std::uint32_t length = reader.readU32();
    [[maybe_unused]] const std::uint32_t packetVersion = reader.readU32();
    [[maybe_unused]] const std::uint32_t messageType = reader.readU32();
    [[maybe_unused]] const std::uint32_t tag = reader.readU32();
    if (length - static_cast<std::uint32_t>(headerSize) > maxBodyLength) {
        throw DisplayTransportError::usbmuxdError("Malformed usbmuxd packet length " +
                                                  std::to_string(length));
    }
    return length;
}

PropertyListDictionary decodePlist(std::span<const std::uint8_t> body) {
    if (body.size() > maxBodyLength) {
        throw DisplayTransportError::usbmuxdError("Oversized usbmuxd plist");
    }
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    auto decoded = platform::PropertyListCodec::decode(text, maxContainers);
    if (!decoded) {
        throw PropertyListError("The data is not an XML property list");
    }
    const auto* root = decoded->value.getIf<PropertyListDictionary>();
    if (root == nullptr) {
        throw DisplayTransportError::usbmuxdError("usbmuxd plist root is not a dictionary");
    }
    return *root;
}

PropertyListDictionary readPacket(POSIXSocket& socket) {
    std::vector<std::uint8_t> header;
    while (static_cast<std::ptrdiff_t>(header.size()) < headerSize) {
        const auto chunk =
            socket.receiveChunk(headerSize - static_cast<std::ptrdiff_t>(header.size()));
        header.insert(header.end(), chunk.begin(), chunk.end());
    }
    const std::uint32_t length = parseHeader(header);
    const auto body = socket.receiveExactly(static_cast<std::ptrdiff_t>(length) - headerSize);
    return decodePlist(body);
}

std::optional<std::int64_t> numberAsInteger(const platform::DefaultsValue& value) {
    if (const auto* integer = value.getIf<std::int64_t>()) {
        return *integer;
    }
    if (const auto* real = value.getIf<double>()) {
        // 2^63 is exactly representable; anything at or beyond it would overflow the cast.
        if (std::isfinite(*real) && *real > -9223372036854775808.0 &&
            *real < 9223372036854775808.0) {
            return static_cast<std::int64_t>(*real);
        }
    }
    return std::nullopt;
}

} // namespace slatewick::transport::USBMuxFraming
