#pragma once

#include <cstdint>

namespace slatewick::platform::events::gnome {

// The Linux input key code at the place of a macOS virtual key code (both name keys by their
// place on the keyboard, so the layout in use decides what the key types); 0 where there is
// none. Command is Control here, as on the X11 desktop.
std::uint32_t evdevKeyForMacKeyCode(std::uint16_t macKeyCode);

} // namespace slatewick::platform::events::gnome
