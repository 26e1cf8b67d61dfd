#pragma once

#include "input/PencilBinding.hpp"
#include "protocol/json/JsonValue.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace slatewick::input {

// An override of the pencil bindings for some applications (matched on the bundle id) or web
// applications (matched on a browser's window title).
struct PencilScenario {
    enum class Kind { app, web };

    std::string id;
    std::string name;
    Kind kind = Kind::app;
    bool enabled = true;
    std::vector<std::string> patterns;
    // Carried through untouched; nothing on this side reads it.
    std::optional<std::vector<std::string>> winExe;
    // For app scenarios: patterns are bundle-id prefixes rather than exact ids.
    std::optional<bool> legacyPrefix;
    std::optional<PencilBinding> squeeze;
    std::optional<PencilBinding> doubleTap;

    friend bool operator==(const PencilScenario&, const PencilScenario&) = default;

    nlohmann::json toJson() const;
    static PencilScenario fromJson(const protocol::json::JsonValue& value);
};

// Id, name and every pattern are clean labels, there is at least one pattern, and the present
// bindings are valid. Kind, enabled, winExe and legacyPrefix are not checked.
bool isValidScenario(const PencilScenario& scenario);

} // namespace slatewick::input
