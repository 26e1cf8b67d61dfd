#pragma once

// Colour of the iPad's local line preview; allLinePreviewColorPresets lists the cases in order.
// Travels as one byte, its raw value.

#include <array>
#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class LinePreviewColorPreset : std::uint8_t {
    subtleGraphite = 0,
    cyan = 1,
    coral = 2,
    indigo = 3,
};

constexpr std::uint8_t rawValue(LinePreviewColorPreset value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<LinePreviewColorPreset>
linePreviewColorPresetFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return LinePreviewColorPreset::subtleGraphite;
    case 1:
        return LinePreviewColorPreset::cyan;
    case 2:
        return LinePreviewColorPreset::coral;
    case 3:
        return LinePreviewColorPreset::indigo;
    default:
        return std::nullopt;
    }
}

inline constexpr std::array<LinePreviewColorPreset, 4> allLinePreviewColorPresets = {
    LinePreviewColorPreset::subtleGraphite, LinePreviewColorPreset::cyan,
    LinePreviewColorPreset::coral, LinePreviewColorPreset::indigo};

} // namespace slatewick::protocol
