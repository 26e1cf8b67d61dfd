#pragma once

#include "core/KeyChord.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace slatewick::core {

// What a two- or three-finger tap on the iPad does.
class MagicGestureBinding {
public:
    enum class Kind { disabled, undo, redo, toggleSidebar, customShortcut };

    static MagicGestureBinding disabled() { return MagicGestureBinding(Kind::disabled); }
    static MagicGestureBinding undo() { return MagicGestureBinding(Kind::undo); }
    static MagicGestureBinding redo() { return MagicGestureBinding(Kind::redo); }
    static MagicGestureBinding toggleSidebar() { return MagicGestureBinding(Kind::toggleSidebar); }
    static MagicGestureBinding customShortcut(std::uint16_t keyCode, ModifierMask modifiers,
                                              std::string label) {
        return MagicGestureBinding(Kind::customShortcut,
                                   KeyChord{keyCode, modifiers, std::move(label)});
    }

    Kind kind() const { return kind_; }
    // The chord of customShortcut; empty for the other cases.
    const KeyChord& chord() const { return chord_; }

    bool operator==(const MagicGestureBinding&) const = default;

    nlohmann::json toJson() const;
    static MagicGestureBinding fromJson(const protocol::json::JsonValue& value);

private:
    explicit MagicGestureBinding(Kind kind, KeyChord chord = {})
        : kind_(kind), chord_(std::move(chord)) {}

    Kind kind_;
    KeyChord chord_;
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::MagicGestureBinding> {
    std::size_t operator()(const slatewick::core::MagicGestureBinding& binding) const noexcept;
};
