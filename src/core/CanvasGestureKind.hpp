#pragma once

#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

namespace slatewick::core {

enum class CanvasGestureKind : std::uint8_t { pan, pinchZoom };

constexpr std::uint8_t rawValue(CanvasGestureKind value) {
    return static_cast<std::uint8_t>(value);
}

// No value for a raw value outside the cases.
constexpr std::optional<CanvasGestureKind> canvasGestureKindFromRawValue(std::uint8_t raw) {
    if (raw >= 2) {
        return std::nullopt;
    }
    return static_cast<CanvasGestureKind>(raw);
}

// The JSON form is the raw value as a number.
nlohmann::json toJson(CanvasGestureKind value);
CanvasGestureKind canvasGestureKindFromJson(const protocol::json::JsonValue& value);

} // namespace slatewick::core
