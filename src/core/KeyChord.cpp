#include "core/KeyChord.hpp"

#include "core/HashCombine.hpp"

namespace slatewick::core {

nlohmann::json KeyChord::toJson() const {
    return nlohmann::json{
        {"keyCode", keyCode}, {"modifiers", modifiers.toJson()}, {"label", label}};
}

KeyChord KeyChord::fromJson(const protocol::json::JsonObject& fields) {
    return KeyChord{fields.required("keyCode").asInteger<std::uint16_t>(),
                    ModifierMask::fromJson(fields.required("modifiers")),
                    fields.required("label").asString()};
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::KeyChord>::operator()(
    const slatewick::core::KeyChord& chord) const noexcept {
    std::size_t seed = chord.keyCode;
    slatewick::core::hashCombine(seed, chord.modifiers);
    slatewick::core::hashCombine(seed, chord.label);
    return seed;
}
