#pragma once

#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace slatewick::core {

enum class KeyPhase : std::uint8_t { tap, down, up, releaseAll };

constexpr std::uint8_t rawValue(KeyPhase value) {
    return static_cast<std::uint8_t>(value);
}

// No value for a raw value outside the cases.
constexpr std::optional<KeyPhase> keyPhaseFromRawValue(std::uint8_t raw) {
    if (raw >= 4) {
        return std::nullopt;
    }
    return static_cast<KeyPhase>(raw);
}

// The JSON form is the raw value as a number.
nlohmann::json toJson(KeyPhase value);
KeyPhase keyPhaseFromJson(const protocol::json::JsonValue& value);

} // namespace slatewick::core
