#pragma once

#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace slatewick::core {

enum class GesturePhase : std::uint8_t { began, changed, ended, cancelled };

constexpr std::uint8_t rawValue(GesturePhase value) {
    return static_cast<std::uint8_t>(value);
}

// No value for a raw value outside the cases.
constexpr std::optional<GesturePhase> gesturePhaseFromRawValue(std::uint8_t raw) {
    if (raw >= 4) {
        return std::nullopt;
    }
    return static_cast<GesturePhase>(raw);
}

// The JSON form is the raw value as a number.
nlohmann::json toJson(GesturePhase value);
GesturePhase gesturePhaseFromJson(const protocol::json::JsonValue& value);

} // namespace slatewick::core
