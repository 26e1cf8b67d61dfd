#pragma once

// What touched the glass. Travels as one byte, its raw value.

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class PencilToolType : std::uint8_t {
    pen = 0,
    eraser = 1,
    unknown = 2,
    finger = 3,
};

constexpr std::uint8_t rawValue(PencilToolType value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<PencilToolType> pencilToolTypeFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return PencilToolType::pen;
    case 1:
        return PencilToolType::eraser;
    case 2:
        return PencilToolType::unknown;
    case 3:
        return PencilToolType::finger;
    default:
        return std::nullopt;
    }
}

} // namespace slatewick::protocol
