#pragma once

// Fixed numbers of the wire protocol shared by the frame header and the payload codecs.

#include <cstddef>
#include <cstdint>

namespace slatewick::protocol::DisplayProtocolConstants {

// "SWDP" read as a big-endian number; written little-endian, a frame starts 50 44 57 53.
inline constexpr std::uint32_t magic = 0x53574450;
inline constexpr std::uint8_t version = 1;
inline constexpr std::ptrdiff_t headerSize = 10;
inline constexpr std::uint32_t maxPayloadSize = 16'777'216;

} // namespace slatewick::protocol::DisplayProtocolConstants
