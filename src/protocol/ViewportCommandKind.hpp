#pragma once

// Crop-rectangle command; the raw values 1 and 2 are not used. Travels as one byte, its raw value.

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class ViewportCommandKind : std::uint8_t {
    setCropRect = 0,
    resetCropRect = 3,
};

constexpr std::uint8_t rawValue(ViewportCommandKind value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<ViewportCommandKind> viewportCommandKindFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return ViewportCommandKind::setCropRect;
    case 3:
        return ViewportCommandKind::resetCropRect;
    default:
        return std::nullopt;
    }
}

} // namespace slatewick::protocol
