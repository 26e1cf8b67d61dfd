#include "input/PencilBinding.hpp"

#include <array>
#include <string>

namespace slatewick::input {

namespace {

constexpr std::array<std::string_view, 3> kKindNames{"builtin", "key", "alternate"};
constexpr std::array<std::string_view, 7> kPresetNames{
    "toggleEraserBrush", "toggleSidebar",     "undo",     "redo",
    "eyedropper",        "toggleMoveAndZoom", "disabled",
};

constexpr std::uint16_t kMaxKeyCode = 127;
const core::ModifierMask kChordModifiers{core::ModifierMask::command(), core::ModifierMask::shift(),
                                         core::ModifierMask::option(),
                                         core::ModifierMask::control()};

bool isValidChord(const PencilChord& chord) {
    return chord.keyCode <= kMaxKeyCode && chord.modifiers.isSubset(kChordModifiers);
}

bool hasValidChords(const std::optional<std::vector<PencilChord>>& keys, std::size_t count) {
    if (!keys || keys->size() != count) {
        return false;
    }
    for (const auto& chord : *keys) {
        if (!isValidChord(chord)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view rawValue(PencilBinding::Kind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::string_view rawValue(PencilBinding::Preset preset) {
    return kPresetNames[static_cast<std::size_t>(preset)];
}

bool PencilBinding::isValid() const {
    switch (type) {
    case Kind::builtin:
        return action.has_value() && !keys.has_value();
    case Kind::key:
        return !action.has_value() && hasValidChords(keys, 1);
    case Kind::alternate:
        return !action.has_value() && hasValidChords(keys, 2);
    }
    return false;
}

nlohmann::json PencilBinding::toJson() const {
    nlohmann::json object{{"type", std::string(rawValue(type))}};
    if (action) {
        object["action"] = std::string(rawValue(*action));
    }
    if (keys) {
        auto chords = nlohmann::json::array();
        for (const auto& chord : *keys) {
            chords.push_back(chord.toJson());
        }
        object["keys"] = std::move(chords);
    }
    return object;
}

PencilBinding PencilBinding::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    PencilBinding binding;
    binding.type =
        static_cast<Kind>(object.required("type").asStringCase({"builtin", "key", "alternate"}));
    if (const auto action = object.optional("action")) {
        binding.action = static_cast<Preset>(
            action->asStringCase({"toggleEraserBrush", "toggleSidebar", "undo", "redo",
                                  "eyedropper", "toggleMoveAndZoom", "disabled"}));
    }
    if (const auto keys = object.optional("keys")) {
        binding.keys = keys->asArrayOf(
            [](const protocol::json::JsonValue& chord) { return PencilChord::fromJson(chord); });
    }
    return binding;
}

} // namespace slatewick::input
