#pragma once

// Colour space of the streamed picture. Travels as one byte, its raw value.

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class ColorProfile : std::uint8_t {
    sRGB = 0,
    displayP3 = 1,
};

constexpr std::uint8_t rawValue(ColorProfile value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<ColorProfile> colorProfileFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return ColorProfile::sRGB;
    case 1:
        return ColorProfile::displayP3;
    default:
        return std::nullopt;
    }
}

} // namespace slatewick::protocol
