#pragma once

// Strict UTF-8 check used for every string that crosses the wire: overlong forms, surrogates,
// code points above U+10FFFF and cut sequences are all invalid.

#include <cstdint>
#include <span>
#include <string_view>

namespace slatewick::protocol {

bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept;
bool isValidUtf8(std::string_view text) noexcept;

} // namespace slatewick::protocol
