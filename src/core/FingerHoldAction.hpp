#pragma once

#include "core/KeyChord.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace slatewick::core {

// What resting fingers on the glass do while the pencil draws.
class FingerHoldAction {
public:
    enum class Kind { disabled, holdModifier, holdKey };

    static FingerHoldAction disabled() { return FingerHoldAction(Kind::disabled, {}); }
    static FingerHoldAction holdModifier(ModifierMask modifiers) {
        return FingerHoldAction(Kind::holdModifier, KeyChord{0, modifiers, {}});
    }
    static FingerHoldAction holdKey(std::uint16_t keyCode, ModifierMask modifiers,
                                    std::string label) {
        return FingerHoldAction(Kind::holdKey, KeyChord{keyCode, modifiers, std::move(label)});
    }

    Kind kind() const { return kind_; }
    // The mask of holdModifier, or the modifiers of holdKey.
    ModifierMask modifiers() const { return chord_.modifiers; }
    // The chord of holdKey (only its modifiers for holdModifier); empty for disabled.
    const KeyChord& chord() const { return chord_; }

    bool operator==(const FingerHoldAction&) const = default;

    nlohmann::json toJson() const;
    static FingerHoldAction fromJson(const protocol::json::JsonValue& value);

private:
    FingerHoldAction(Kind kind, KeyChord chord) : kind_(kind), chord_(std::move(chord)) {}

    Kind kind_;
    KeyChord chord_;
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::FingerHoldAction> {
    std::size_t operator()(const slatewick::core::FingerHoldAction& action) const noexcept;
};
