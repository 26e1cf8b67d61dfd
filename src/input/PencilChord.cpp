#include "input/PencilChord.hpp"

namespace slatewick::input {

nlohmann::json PencilChord::toJson() const {
    return {{"keyCode", keyCode}, {"modifiers", modifiers.toJson()}};
}

PencilChord PencilChord::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    return {object.required("keyCode").asInteger<std::uint16_t>(),
            core::ModifierMask::fromJson(object.required("modifiers"))};
}

} // namespace slatewick::input
