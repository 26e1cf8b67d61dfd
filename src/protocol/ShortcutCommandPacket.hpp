#pragma once

// A key chord from the tablet. modifiers is a modifier mask; phase is a plain byte interpreted by
// the input side. Fields are in wire order.

#include <cstdint>

namespace slatewick::protocol {

struct ShortcutCommandPacket {
    std::uint16_t keyCode = 0;
    std::uint32_t modifiers = 0;
    std::uint8_t phase = 0;

    friend bool operator==(const ShortcutCommandPacket&, const ShortcutCommandPacket&) = default;
};

} // namespace slatewick::protocol
