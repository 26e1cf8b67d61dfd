#pragma once

#include "core/PressureControlPoint.hpp"
#include "protocol/json/JsonValue.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace slatewick::core {

enum class PressureCurvePreset { linear, light, standard, firm, custom };

std::string_view rawValue(PressureCurvePreset preset);

// Exact, case-sensitive match of a raw value; nothing for any other string.
std::optional<PressureCurvePreset> pressureCurvePresetFromRawValue(std::string_view raw);

// The JSON form is the raw value as a string; any other string fails to decode.
nlohmann::json toJson(PressureCurvePreset preset);
PressureCurvePreset pressureCurvePresetFromJson(const protocol::json::JsonValue& value);

// The built-in points of a preset. custom gives the standard points: the user's own points live
// in the host settings, and these are their default.
std::vector<PressureControlPoint> presetControlPoints(PressureCurvePreset preset);

} // namespace slatewick::core
