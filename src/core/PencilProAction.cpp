#include "core/PencilProAction.hpp"

#include "core/HashCombine.hpp"
#include "core/MacVirtualKeyCode.hpp"
#include "protocol/json/JsonWriter.hpp"

namespace slatewick::core {

namespace {

constexpr std::string_view caseNames[] = {"toggleSidebar",     "undo",       "redo",
                                          "toggleEraserBrush", "eyedropper", "toggleMoveAndZoom",
                                          "customShortcut"};

} // namespace

PencilProAction PencilProAction::customShortcut(std::uint16_t keyCode, ModifierMask modifiers,
                                                std::string label) {
    return PencilProAction(Kind::customShortcut, KeyChord{keyCode, modifiers, std::move(label)});
}

PencilProAction PencilProAction::unassigned() {
    return customShortcut(MacVirtualKeyCode::noKey, ModifierMask(), "");
}

nlohmann::json PencilProAction::toJson() const {
    const auto name = caseNames[static_cast<std::size_t>(kind_)];
    if (kind_ == Kind::customShortcut) {
        return protocol::json::taggedUnion(name, chord_.toJson());
    }
    return protocol::json::taggedUnion(name);
}

PencilProAction PencilProAction::fromJson(const protocol::json::JsonValue& value) {
    const auto found = value.asTaggedUnion(caseNames);
    const auto kind = static_cast<Kind>(found.index);
    if (kind == Kind::customShortcut) {
        return PencilProAction(kind, KeyChord::fromJson(found.fields));
    }
    return PencilProAction(kind);
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::PencilProAction>::operator()(
    const slatewick::core::PencilProAction& action) const noexcept {
    auto seed = static_cast<std::size_t>(action.kind());
    slatewick::core::hashCombine(seed, action.chord());
    return seed;
}
