#include "core/CanvasGestureKind.hpp"

namespace slatewick::core {

nlohmann::json toJson(CanvasGestureKind value) {
    return nlohmann::json(rawValue(value));
}

CanvasGestureKind canvasGestureKindFromJson(const protocol::json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(canvasGestureKindFromRawValue, "CanvasGestureKind");
}

} // namespace slatewick::core
