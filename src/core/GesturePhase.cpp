#include "core/GesturePhase.hpp"

namespace slatewick::core {

nlohmann::json toJson(GesturePhase value) {
    return nlohmann::json(rawValue(value));
}

GesturePhase gesturePhaseFromJson(const protocol::json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(gesturePhaseFromRawValue, "GesturePhase");
}

} // namespace slatewick::core
