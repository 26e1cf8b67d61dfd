#include "input/PencilScenario.hpp"

#include "input/ScenarioLabel.hpp"

namespace slatewick::input {

namespace {

using protocol::json::JsonValue;

std::vector<std::string> decodeStrings(const JsonValue& value) {
    return value.asArrayOf([](const JsonValue& element) { return element.asString(); });
}

} // namespace

nlohmann::json PencilScenario::toJson() const {
    nlohmann::json object{
        {"id", id},           {"name", name},         {"kind", kind == Kind::app ? "app" : "web"},
        {"enabled", enabled}, {"patterns", patterns},
    };
    if (winExe) {
        object["winExe"] = *winExe;
    }
    if (legacyPrefix) {
        object["legacyPrefix"] = *legacyPrefix;
    }
    if (squeeze) {
        object["squeeze"] = squeeze->toJson();
    }
    if (doubleTap) {
        object["doubleTap"] = doubleTap->toJson();
    }
    return object;
}

PencilScenario PencilScenario::fromJson(const JsonValue& value) {
    const auto object = value.asObject();
    PencilScenario scenario;
    scenario.id = object.required("id").asString();
    scenario.name = object.required("name").asString();
    scenario.kind = static_cast<Kind>(object.required("kind").asStringCase({"app", "web"}));
    scenario.enabled = object.required("enabled").asBool();
    scenario.patterns = decodeStrings(object.required("patterns"));
    if (const auto winExe = object.optional("winExe")) {
        scenario.winExe = decodeStrings(*winExe);
    }
    if (const auto legacyPrefix = object.optional("legacyPrefix")) {
        scenario.legacyPrefix = legacyPrefix->asBool();
    }
    if (const auto squeeze = object.optional("squeeze")) {
        scenario.squeeze = PencilBinding::fromJson(*squeeze);
    }
    if (const auto doubleTap = object.optional("doubleTap")) {
        scenario.doubleTap = PencilBinding::fromJson(*doubleTap);
    }
    return scenario;
}

bool isValidScenario(const PencilScenario& scenario) {
    if (!isValidScenarioLabel(scenario.id) || !isValidScenarioLabel(scenario.name)) {
        return false;
    }
    if (scenario.patterns.empty()) {
        return false;
    }
    for (const auto& pattern : scenario.patterns) {
        if (!isValidScenarioLabel(pattern)) {
            return false;
        }
    }
    if (scenario.squeeze && !scenario.squeeze->isValid()) {
        return false;
    }
    return !scenario.doubleTap || scenario.doubleTap->isValid();
}

} // namespace slatewick::input
