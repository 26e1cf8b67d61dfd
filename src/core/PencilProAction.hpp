#pragma once

#include "core/KeyChord.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace slatewick::core {

// What an Apple Pencil double tap or squeeze does.
class PencilProAction {
public:
    enum class Kind {
        toggleSidebar,
        undo,
        redo,
        toggleEraserBrush,
        eyedropper,
        toggleMoveAndZoom,
        customShortcut
    };

    static PencilProAction toggleSidebar() { return PencilProAction(Kind::toggleSidebar); }
    static PencilProAction undo() { return PencilProAction(Kind::undo); }
    static PencilProAction redo() { return PencilProAction(Kind::redo); }
    static PencilProAction toggleEraserBrush() { return PencilProAction(Kind::toggleEraserBrush); }
    static PencilProAction eyedropper() { return PencilProAction(Kind::eyedropper); }
    static PencilProAction toggleMoveAndZoom() { return PencilProAction(Kind::toggleMoveAndZoom); }
    static PencilProAction customShortcut(std::uint16_t keyCode, ModifierMask modifiers,
                                          std::string label);
    // A custom shortcut on no key (65535) without modifiers or label: an action that presses
    // nothing.
    static PencilProAction unassigned();

    Kind kind() const { return kind_; }
    // The chord of customShortcut; empty for the other cases.
    const KeyChord& chord() const { return chord_; }

    bool operator==(const PencilProAction&) const = default;

    nlohmann::json toJson() const;
    static PencilProAction fromJson(const protocol::json::JsonValue& value);

private:
    explicit PencilProAction(Kind kind, KeyChord chord = {})
        : kind_(kind), chord_(std::move(chord)) {}

    Kind kind_;
    KeyChord chord_;
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::PencilProAction> {
    std::size_t operator()(const slatewick::core::PencilProAction& action) const noexcept;
};
