#pragma once

// Progress of a pencil action. Travels as one byte, its raw value.

#include <cstdint>
#include <optional>

namespace slatewick::protocol {

enum class ActionPhase : std::uint8_t {
    began = 0,
    changed = 1,
    ended = 2,
    cancelled = 3,
};

constexpr std::uint8_t rawValue(ActionPhase value) noexcept {
    return static_cast<std::uint8_t>(value);
}

// No value for a byte that is not a raw value of the type.
constexpr std::optional<ActionPhase> actionPhaseFromRaw(std::uint8_t raw) noexcept {
    switch (raw) {
    case 0:
        return ActionPhase::began;
    case 1:
        return ActionPhase::changed;
    case 2:
        return ActionPhase::ended;
    case 3:
        return ActionPhase::cancelled;
    default:
        return std::nullopt;
    }
}

} // namespace slatewick::protocol
