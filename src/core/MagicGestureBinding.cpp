#include "core/MagicGestureBinding.hpp"

#include "core/HashCombine.hpp"
#include "protocol/json/JsonWriter.hpp"

namespace slatewick::core {

namespace {

constexpr std::string_view caseNames[] = {"disabled", "undo", "redo", "toggleSidebar",
                                          "customShortcut"};

} // namespace

nlohmann::json MagicGestureBinding::toJson() const {
    const auto name = caseNames[static_cast<std::size_t>(kind_)];
    if (kind_ == Kind::customShortcut) {
        return protocol::json::taggedUnion(name, chord_.toJson());
    }
    return protocol::json::taggedUnion(name);
}

MagicGestureBinding MagicGestureBinding::fromJson(const protocol::json::JsonValue& value) {
    const auto found = value.asTaggedUnion(caseNames);
    const auto kind = static_cast<Kind>(found.index);
    if (kind == Kind::customShortcut) {
        return MagicGestureBinding(kind, KeyChord::fromJson(found.fields));
    }
    return MagicGestureBinding(kind);
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::MagicGestureBinding>::operator()(
    const slatewick::core::MagicGestureBinding& binding) const noexcept {
    auto seed = static_cast<std::size_t>(binding.kind());
    slatewick::core::hashCombine(seed, binding.chord());
    return seed;
}
