#pragma once

// JSON forms of the message-set enumerations: the one-byte ones as their raw number, the
// string-valued ones as their raw string. Reading anything that is not exactly a raw value fails.

#include "protocol/ActionPhase.hpp"
#include "protocol/ColorProfile.hpp"
#include "protocol/DisplayMode.hpp"
#include "protocol/ExtendOrientation.hpp"
#include "protocol/LinePreviewColorPreset.hpp"
#include "protocol/MirrorFitMode.hpp"
#include "protocol/PencilActionKind.hpp"
#include "protocol/PencilEventType.hpp"
#include "protocol/PencilToolType.hpp"
#include "protocol/QualityMode.hpp"
#include "protocol/VideoCodec.hpp"
#include "protocol/ViewportCommandKind.hpp"
#include "protocol/json/JsonValue.hpp"

#include <nlohmann/json.hpp>

namespace slatewick::protocol {

nlohmann::json toJson(DisplayMode value);
DisplayMode displayModeFromJson(const json::JsonValue& value);

nlohmann::json toJson(QualityMode value);
QualityMode qualityModeFromJson(const json::JsonValue& value);

nlohmann::json toJson(ColorProfile value);
ColorProfile colorProfileFromJson(const json::JsonValue& value);

nlohmann::json toJson(VideoCodec value);
VideoCodec videoCodecFromJson(const json::JsonValue& value);

nlohmann::json toJson(PencilEventType value);
PencilEventType pencilEventTypeFromJson(const json::JsonValue& value);

nlohmann::json toJson(PencilToolType value);
PencilToolType pencilToolTypeFromJson(const json::JsonValue& value);

nlohmann::json toJson(PencilActionKind value);
PencilActionKind pencilActionKindFromJson(const json::JsonValue& value);

nlohmann::json toJson(ActionPhase value);
ActionPhase actionPhaseFromJson(const json::JsonValue& value);

nlohmann::json toJson(ViewportCommandKind value);
ViewportCommandKind viewportCommandKindFromJson(const json::JsonValue& value);

nlohmann::json toJson(LinePreviewColorPreset value);
LinePreviewColorPreset linePreviewColorPresetFromJson(const json::JsonValue& value);

nlohmann::json toJson(ExtendOrientation value);
ExtendOrientation extendOrientationFromJson(const json::JsonValue& value);

nlohmann::json toJson(MirrorFitMode value);
MirrorFitMode mirrorFitModeFromJson(const json::JsonValue& value);

} // namespace slatewick::protocol
