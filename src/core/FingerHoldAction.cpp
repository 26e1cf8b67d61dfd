#include "core/FingerHoldAction.hpp"

#include "core/HashCombine.hpp"
#include "protocol/json/JsonWriter.hpp"

namespace slatewick::core {

namespace {

constexpr std::string_view caseNames[] = {"disabled", "holdModifier", "holdKey"};

} // namespace

nlohmann::json FingerHoldAction::toJson() const {
    using protocol::json::taggedUnion;
    switch (kind_) {
    case Kind::holdModifier:
        // The modifier mask is the case's one unlabelled field.
        return taggedUnion("holdModifier", {{"_0", chord_.modifiers.toJson()}});
    case Kind::holdKey:
        return taggedUnion("holdKey", chord_.toJson());
    case Kind::disabled:
        break;
    }
    return taggedUnion("disabled");
}

FingerHoldAction FingerHoldAction::fromJson(const protocol::json::JsonValue& value) {
    const auto found = value.asTaggedUnion(caseNames);
    switch (static_cast<Kind>(found.index)) {
    case Kind::holdModifier:
        return holdModifier(ModifierMask::fromJson(found.fields.required("_0")));
    case Kind::holdKey: {
        auto chord = KeyChord::fromJson(found.fields);
        return holdKey(chord.keyCode, chord.modifiers, std::move(chord.label));
    }
    case Kind::disabled:
        break;
    }
    return disabled();
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::FingerHoldAction>::operator()(
    const slatewick::core::FingerHoldAction& action) const noexcept {
    auto seed = static_cast<std::size_t>(action.kind());
    slatewick::core::hashCombine(seed, action.chord());
    return seed;
}
