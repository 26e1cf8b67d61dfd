#pragma once

#include "core/ModifierMask.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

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
