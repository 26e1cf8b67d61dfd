#include "core/DoubleTapKeySpec.hpp"

#include "core/HashCombine.hpp"

namespace slatewick::core {

nlohmann::json DoubleTapKeySpec::toJson() const {
    return nlohmann::json{
        {"keyCode", keyCode}, {"modifiers", modifiers.toJson()}, {"displayLabel", displayLabel}};
}

DoubleTapKeySpec DoubleTapKeySpec::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    return DoubleTapKeySpec{object.required("keyCode").asInteger<std::uint16_t>(),
                            ModifierMask::fromJson(object.required("modifiers")),
                            object.required("displayLabel").asString()};
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::DoubleTapKeySpec>::operator()(
    const slatewick::core::DoubleTapKeySpec& spec) const noexcept {
    std::size_t seed = spec.keyCode;
    slatewick::core::hashCombine(seed, spec.modifiers);
    slatewick::core::hashCombine(seed, spec.displayLabel);
    return seed;
}
