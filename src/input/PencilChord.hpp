#pragma once

#include "core/ModifierMask.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace slatewick::input {

// One key press of a pencil binding: a macOS virtual key code and the modifiers held with it.
struct PencilChord {
    std::uint16_t keyCode = 0;
    core::ModifierMask modifiers;

    friend bool operator==(const PencilChord&, const PencilChord&) = default;

    nlohmann::json toJson() const;
    static PencilChord fromJson(const protocol::json::JsonValue& value);
};

} // namespace slatewick::input
