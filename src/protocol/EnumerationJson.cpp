#include "protocol/EnumerationJson.hpp"

namespace slatewick::protocol {

nlohmann::json toJson(DisplayMode value) {
    return nlohmann::json(rawValue(value));
}

DisplayMode displayModeFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(displayModeFromRaw, "DisplayMode");
}

nlohmann::json toJson(QualityMode value) {
    return nlohmann::json(rawValue(value));
}

QualityMode qualityModeFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(qualityModeFromRaw, "QualityMode");
}

nlohmann::json toJson(ColorProfile value) {
    return nlohmann::json(rawValue(value));
}

ColorProfile colorProfileFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(colorProfileFromRaw, "ColorProfile");
}

nlohmann::json toJson(VideoCodec value) {
    return nlohmann::json(rawValue(value));
}

VideoCodec videoCodecFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(videoCodecFromRaw, "VideoCodec");
}

nlohmann::json toJson(PencilEventType value) {
    return nlohmann::json(rawValue(value));
}

PencilEventType pencilEventTypeFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(pencilEventTypeFromRaw, "PencilEventType");
}

nlohmann::json toJson(PencilToolType value) {
    return nlohmann::json(rawValue(value));
}

PencilToolType pencilToolTypeFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(pencilToolTypeFromRaw, "PencilToolType");
}

nlohmann::json toJson(PencilActionKind value) {
    return nlohmann::json(rawValue(value));
}

PencilActionKind pencilActionKindFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(pencilActionKindFromRaw, "PencilActionKind");
}

nlohmann::json toJson(ActionPhase value) {
    return nlohmann::json(rawValue(value));
}

ActionPhase actionPhaseFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(actionPhaseFromRaw, "ActionPhase");
}

nlohmann::json toJson(ViewportCommandKind value) {
    return nlohmann::json(rawValue(value));
}

ViewportCommandKind viewportCommandKindFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(viewportCommandKindFromRaw, "ViewportCommandKind");
}

nlohmann::json toJson(LinePreviewColorPreset value) {
    return nlohmann::json(rawValue(value));
}

LinePreviewColorPreset linePreviewColorPresetFromJson(const json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(linePreviewColorPresetFromRaw,
                                              "LinePreviewColorPreset");
}

nlohmann::json toJson(ExtendOrientation value) {
    return nlohmann::json(rawValue(value));
}

ExtendOrientation extendOrientationFromJson(const json::JsonValue& value) {
    return value.asStringValueCase(extendOrientationFromRaw, "ExtendOrientation");
}

nlohmann::json toJson(MirrorFitMode value) {
    return nlohmann::json(rawValue(value));
}

MirrorFitMode mirrorFitModeFromJson(const json::JsonValue& value) {
    return value.asStringValueCase(mirrorFitModeFromRaw, "MirrorFitMode");
}

} // namespace slatewick::protocol
