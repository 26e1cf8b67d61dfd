#pragma once

// How the iPad shows the desktop: a mirror of a display or an extended screen. Travels as one byte,
// its raw value.

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class DisplayMode : std::uint8_t {
    mirror = 0,
    extend = 1,
};

constexpr std::uint8_t rawValue(DisplayMode value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<DisplayMode> displayModeFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return DisplayMode::mirror;
    case 1:
        return DisplayMode::extend;
    default:
        return std::nullopt;
    }
}

} // namespace slatewick::protocol
