#pragma once

#include <cstdint>
#include <optional>

namespace slatewick::platform::events::x11 {

// The X keysym of the key a macOS virtual key code names (a US keyboard's place), or 0 for
// a code outside the table or without a key here. Command is Control here, like its flag.
std::uint32_t keysymForMacKeyCode(std::uint16_t macKeyCode);

// The inverse, for keys recorded on this desktop: the macOS code of the key whose unshifted
// keysym this is (letters in lower case), or nothing. Where two Mac keys share a keysym the
// lower code wins (Control_L records as Command, like the modifier).
std::optional<std::uint16_t> macKeyCodeForKeysym(std::uint32_t keysym);

// The keysym that types one Unicode code point: Latin-1 keysyms are the code point itself,
// every other character has its own keysym at 0x01000000 + code point.
std::uint32_t keysymForCodePoint(char32_t codePoint);

} // namespace slatewick::platform::events::x11
