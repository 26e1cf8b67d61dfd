#pragma once

#include "core/ModifierMask.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <variant>

namespace slatewick::core {

// How the pen switches between brush and eraser in an application.
class EraserSwitchMode {
public:
    // One chord toggles between brush and eraser.
    struct SingleKeyToggle {
        std::uint16_t keyCode = 0;
        ModifierMask modifiers;
        bool operator==(const SingleKeyToggle&) const = default;
    };
    // One chord selects the brush, another the eraser.
    struct DualKeySwap {
        std::uint16_t brushKeyCode = 0;
        ModifierMask brushModifiers;
        std::uint16_t eraserKeyCode = 0;
        ModifierMask eraserModifiers;
        bool operator==(const DualKeySwap&) const = default;
    };
    using Value = std::variant<SingleKeyToggle, DualKeySwap>;

    EraserSwitchMode(SingleKeyToggle value) : value_(value) {}
    EraserSwitchMode(DualKeySwap value) : value_(value) {}

    static EraserSwitchMode singleKeyToggle(std::uint16_t keyCode, ModifierMask modifiers) {
        return SingleKeyToggle{keyCode, modifiers};
    }
    static EraserSwitchMode dualKeySwap(std::uint16_t brushKeyCode, ModifierMask brushModifiers,
                                        std::uint16_t eraserKeyCode, ModifierMask eraserModifiers) {
        return DualKeySwap{brushKeyCode, brushModifiers, eraserKeyCode, eraserModifiers};
    }

    const Value& value() const { return value_; }

    bool operator==(const EraserSwitchMode&) const = default;

    nlohmann::json toJson() const;
    static EraserSwitchMode fromJson(const protocol::json::JsonValue& value);

private:
    Value value_;
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::EraserSwitchMode> {
    std::size_t operator()(const slatewick::core::EraserSwitchMode& mode) const noexcept;
};
