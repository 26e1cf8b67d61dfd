#pragma once

#include "core/ModifierMask.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace slatewick::core {

// One sidebar button that sends a key chord.
struct QuickKeyAction {
    std::string id;
    std::string label;
    std::string symbolName;
    std::uint16_t keyCode = 0;
    ModifierMask modifiers;

    // The chord as the user reads it: modifier glyphs, then the key label ("⇧⌘Z").
    std::string shortcutText() const;

    bool operator==(const QuickKeyAction&) const = default;

    nlohmann::json toJson() const;
    // All five keys are required.
    static QuickKeyAction fromJson(const protocol::json::JsonValue& value);
};

} // namespace slatewick::core
