#pragma once

// A pencil gesture that is not a stroke. Travels as one byte, its raw value.

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class PencilActionKind : std::uint8_t {
    squeeze = 0,
    doubleTap = 1,
};

constexpr std::uint8_t rawValue(PencilActionKind value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<PencilActionKind> pencilActionKindFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return PencilActionKind::squeeze;
    case 1:
        return PencilActionKind::doubleTap;
    default:
        return std::nullopt;
    }
}

} // namespace slatewick::protocol
