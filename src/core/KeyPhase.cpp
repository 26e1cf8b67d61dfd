#include "core/KeyPhase.hpp"

namespace slatewick::core {

nlohmann::json toJson(KeyPhase value) {
    return nlohmann::json(rawValue(value));
}

KeyPhase keyPhaseFromJson(const protocol::json::JsonValue& value) {
    return value.asRawValueCase<std::uint8_t>(keyPhaseFromRawValue, "KeyPhase");
}

} // namespace slatewick::core
