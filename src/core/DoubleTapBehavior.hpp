#pragma once

#include "core/ModifierMask.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

namespace slatewick::core {

// A key chord a double tap sends, with the label shown for it.
struct DoubleTapKeySpec {
    std::uint16_t keyCode = 0;
    ModifierMask modifiers;
    std::string displayLabel;

    bool operator==(const DoubleTapKeySpec&) const = default;

    nlohmann::json toJson() const;
    static DoubleTapKeySpec fromJson(const protocol::json::JsonValue& value);
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::DoubleTapKeySpec> {
    std::size_t operator()(const slatewick::core::DoubleTapKeySpec& spec) const noexcept;
};

namespace slatewick::core {

// What a double tap sends: one toggling key, two keys in turn, one action key, or nothing.
class DoubleTapBehavior {
public:
    struct SingleKeyToggle {
        DoubleTapKeySpec key;
        std::string label;
        bool operator==(const SingleKeyToggle&) const = default;
    };
    struct DualKeySwap {
        DoubleTapKeySpec primary;
        DoubleTapKeySpec secondary;
        std::string primaryLabel;
        std::string secondaryLabel;
        bool operator==(const DualKeySwap&) const = default;
    };
    struct SingleAction {
        DoubleTapKeySpec key;
        std::string label;
        bool operator==(const SingleAction&) const = default;
    };
    struct Disabled {
        bool operator==(const Disabled&) const = default;
    };
    using Value = std::variant<SingleKeyToggle, DualKeySwap, SingleAction, Disabled>;

    DoubleTapBehavior(Value value) : value_(std::move(value)) {}

    static DoubleTapBehavior singleKeyToggle(DoubleTapKeySpec key, std::string label) {
        return Value(SingleKeyToggle{std::move(key), std::move(label)});
    }
    static DoubleTapBehavior dualKeySwap(DoubleTapKeySpec primary, DoubleTapKeySpec secondary,
                                         std::string primaryLabel, std::string secondaryLabel) {
        return Value(DualKeySwap{std::move(primary), std::move(secondary), std::move(primaryLabel),
                                 std::move(secondaryLabel)});
    }
    static DoubleTapBehavior singleAction(DoubleTapKeySpec key, std::string label) {
        return Value(SingleAction{std::move(key), std::move(label)});
    }
    static DoubleTapBehavior disabled() { return Value(Disabled{}); }

    const Value& value() const { return value_; }

    bool operator==(const DoubleTapBehavior&) const = default;

    nlohmann::json toJson() const;
    static DoubleTapBehavior fromJson(const protocol::json::JsonValue& value);

private:
    Value value_;
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::DoubleTapBehavior> {
    std::size_t operator()(const slatewick::core::DoubleTapBehavior& behavior) const noexcept;
};
