#include "core/PressureCurvePreset.hpp"

#include <array>
#include <string>

namespace slatewick::core {

namespace {

constexpr std::array<std::string_view, 5> rawValues{"linear", "light", "standard", "firm",
                                                    "custom"};

} // namespace

std::string_view rawValue(PressureCurvePreset preset) {
    return rawValues.at(static_cast<std::size_t>(preset));
}

std::optional<PressureCurvePreset> pressureCurvePresetFromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        if (rawValues[i] == raw) {
            return static_cast<PressureCurvePreset>(i);
        }
    }
    return std::nullopt;
}

nlohmann::json toJson(PressureCurvePreset preset) {
    return nlohmann::json(std::string(rawValue(preset)));
}

PressureCurvePreset pressureCurvePresetFromJson(const protocol::json::JsonValue& value) {
    return static_cast<PressureCurvePreset>(
        value.asStringCase({rawValues[0], rawValues[1], rawValues[2], rawValues[3], rawValues[4]}));
}

std::vector<PressureControlPoint> presetControlPoints(PressureCurvePreset preset) {
    switch (preset) {
    case PressureCurvePreset::linear:
        return {{0, 0}, {0.33, 0.33}, {0.67, 0.67}, {1, 1}};
    case PressureCurvePreset::light:
        return {{0, 0}, {0.25, 0.45}, {0.6, 0.82}, {1, 1}};
    case PressureCurvePreset::firm:
        return {{0, 0}, {0.4, 0.18}, {0.75, 0.55}, {1, 1}};
    case PressureCurvePreset::standard:
    case PressureCurvePreset::custom:
        break;
    }
    return {{0, 0}, {0.3, 0.36}, {0.65, 0.72}, {1, 1}};
}

} // namespace slatewick::core
