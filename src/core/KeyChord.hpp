#pragma once

#include "core/ModifierMask.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace slatewick::core {

// The fields of a custom shortcut or held key: a key, its modifiers and the label shown for it.
struct KeyChord {
    std::uint16_t keyCode = 0;
    ModifierMask modifiers;
    std::string label;

    bool operator==(const KeyChord&) const = default;

    nlohmann::json toJson() const;
    // All three keys are required.
    static KeyChord fromJson(const protocol::json::JsonObject& fields);
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::KeyChord> {
    std::size_t operator()(const slatewick::core::KeyChord& chord) const noexcept;
};
