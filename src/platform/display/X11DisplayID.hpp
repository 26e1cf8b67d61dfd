#pragma once

#include <cstdint>

namespace slatewick::platform::display {

// The display id of an RandR monitor: its first output's id, or for a monitor without an output
// (one added with RRSetMonitor) its name atom with the top bit set. X resource ids never use the
// top three bits, so the two kinds cannot collide, and neither is ever 0.
constexpr std::uint32_t x11DisplayID(std::uint32_t outputID, std::uint32_t nameAtom) {
    return outputID != 0 ? outputID : (0x80000000u | nameAtom);
}

} // namespace slatewick::platform::display
