#include "input/PencilShortcuts.hpp"

#include <string>
#include <unordered_set>

namespace slatewick::input {

namespace {

using protocol::json::JsonValue;

} // namespace

nlohmann::json PencilShortcuts::toJson() const {
    auto encodedScenarios = nlohmann::json::array();
    for (const auto& scenario : scenarios) {
        encodedScenarios.push_back(scenario.toJson());
    }
    return {
        {"version", version},
        {"squeeze", squeeze.toJson()},
        {"doubleTap", doubleTap.toJson()},
        {"scenarios", std::move(encodedScenarios)},
    };
}

PencilShortcuts PencilShortcuts::fromJson(const JsonValue& value) {
    const auto object = value.asObject();
    PencilShortcuts shortcuts;
    shortcuts.version = object.required("version").asInteger<std::int64_t>();
    shortcuts.squeeze = PencilBinding::fromJson(object.required("squeeze"));
    shortcuts.doubleTap = PencilBinding::fromJson(object.required("doubleTap"));
    shortcuts.scenarios = object.required("scenarios").asArrayOf([](const JsonValue& element) {
        return PencilScenario::fromJson(element);
    });
    return shortcuts;
}

bool isValidShortcuts(const PencilShortcuts& shortcuts, const PencilCatalog& catalog) {
    if (shortcuts.version != 1 || !shortcuts.squeeze.isValid() || !shortcuts.doubleTap.isValid()) {
        return false;
    }
    std::unordered_set<std::string> ids;
    for (const auto& scenario : shortcuts.scenarios) {
        if (!ids.insert(scenario.id).second || !isValidScenario(scenario)) {
            return false;
        }
    }
    for (const auto& required : catalog.defaults) {
        if (!ids.contains(required.id)) {
            return false;
        }
    }
    return true;
}

bool isValidShortcuts(const PencilShortcuts& shortcuts) {
    return isValidShortcuts(shortcuts, loadPencilCatalog());
}

PencilShortcuts addingMissingDefaults(PencilShortcuts shortcuts, const PencilCatalog& catalog) {
    std::unordered_set<std::string> present;
    for (const auto& scenario : shortcuts.scenarios) {
        present.insert(scenario.id);
    }
    for (const auto& candidate : catalog.defaults) {
        if (!present.contains(candidate.id)) {
            shortcuts.scenarios.push_back(candidate);
        }
    }
    return shortcuts;
}

PencilShortcuts addingMissingDefaults(PencilShortcuts shortcuts) {
    return addingMissingDefaults(std::move(shortcuts), loadPencilCatalog());
}

} // namespace slatewick::input
