#pragma once

// What a pencil or finger sample reports. Travels as one byte, its raw value.

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class PencilEventType : std::uint8_t {
    down = 0,
    move = 1,
    up = 2,
    hoverEnter = 3,
    hoverMove = 4,
    hoverExit = 5,
    cancel = 6,
};

constexpr std::uint8_t rawValue(PencilEventType value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<PencilEventType> pencilEventTypeFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return PencilEventType::down;
    case 1:
        return PencilEventType::move;
    case 2:
        return PencilEventType::up;
    case 3:
        return PencilEventType::hoverEnter;
    case 4:
        return PencilEventType::hoverMove;
    case 5:
        return PencilEventType::hoverExit;
    case 6:
        return PencilEventType::cancel;
    default:
        return std::nullopt;
    }
}

} // namespace slatewick::protocol
