#pragma once

#include "input/PencilChord.hpp"
#include "protocol/json/JsonValue.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace slatewick::input {

// What one pencil gesture does: a built-in action, one key chord, or two chords used in turn.
struct PencilBinding {
    enum class Kind { builtin, key, alternate };
    enum class Preset {
        toggleEraserBrush,
        toggleSidebar,
        undo,
        redo,
        eyedropper,
        toggleMoveAndZoom,
        disabled,
    };

    Kind type = Kind::builtin;
    std::optional<Preset> action;
    std::optional<std::vector<PencilChord>> keys;

    static PencilBinding builtin(Preset preset) { return {Kind::builtin, preset, std::nullopt}; }
    static PencilBinding key(PencilChord chord) {
        return {Kind::key, std::nullopt, std::vector<PencilChord>{chord}};
    }
    static PencilBinding alternate(PencilChord first, PencilChord second) {
        return {Kind::alternate, std::nullopt, std::vector<PencilChord>{first, second}};
    }

    friend bool operator==(const PencilBinding&, const PencilBinding&) = default;

    // Well formed for its kind, with chords a key can be posted for.
    bool isValid() const;

    nlohmann::json toJson() const;
    static PencilBinding fromJson(const protocol::json::JsonValue& value);
};

std::string_view rawValue(PencilBinding::Kind kind);
std::string_view rawValue(PencilBinding::Preset preset);

} // namespace slatewick::input
