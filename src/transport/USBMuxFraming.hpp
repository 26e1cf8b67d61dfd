#pragma once

#include "platform/DefaultsValue.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace slatewick::transport {

class POSIXSocket;

// A usbmuxd message: the dictionary at the root of a packet's property list.
using PropertyListDictionary = platform::DefaultsValue::Dictionary;

// usbmuxd's packets: a 16-byte little-endian header (length including the header, version 1,
// message type 8, tag) followed by an XML property list whose root is a dictionary.
namespace USBMuxFraming {

inline constexpr std::string_view defaultSocketPath = "/var/run/usbmuxd";
inline constexpr std::ptrdiff_t headerSize = 16;
inline constexpr std::uint32_t maxPacketLength = 0x100000;
inline constexpr std::uint32_t version = 1;
inline constexpr std::uint32_t plistMessageType = 8;

std::vector<std::uint8_t> encodePacket(const PropertyListDictionary& dictionary, std::uint32_t tag);
// The packet length, checked to lie in 16...maxPacketLength.
std::uint32_t parseHeader(std::span<const std::uint8_t> bytes);
PropertyListDictionary decodePlist(std::span<const std::uint8_t> body);
// Reads one whole packet and decodes its body.
PropertyListDictionary readPacket(POSIXSocket& socket);

// An integer as it is; a finite real in range truncated toward zero; nothing otherwise (strings
// included, unlike the defaults' lenient reads).
std::optional<std::int64_t> numberAsInteger(const platform::DefaultsValue& value);

constexpr std::uint16_t networkOrderPort(std::uint16_t port) noexcept {
    return static_cast<std::uint16_t>((port << 8) | (port >> 8));
}

} // namespace USBMuxFraming

} // namespace slatewick::transport
