#include "core/DoubleTapScenarioRule.hpp"

#include "core/HashCombine.hpp"

namespace slatewick::core {

nlohmann::json DoubleTapScenarioRule::toJson() const {
    return nlohmann::json{{"id", id_},
                          {"name", name_},
                          {"matcher", matcher_.toJson()},
                          {"behavior", behavior_.toJson()},
                          {"isBuiltIn", isBuiltIn},
                          {"isEnabled", isEnabled}};
}

DoubleTapScenarioRule DoubleTapScenarioRule::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    return DoubleTapScenarioRule(
        object.required("id").asString(), object.required("name").asString(),
        DoubleTapScenarioMatcher::fromJson(object.required("matcher")),
        DoubleTapBehavior::fromJson(object.required("behavior")),
        object.required("isBuiltIn").asBool(), object.required("isEnabled").asBool());
}

nlohmann::json DoubleTapScenarioRule::listToJson(const std::vector<DoubleTapScenarioRule>& rules) {
    auto array = nlohmann::json::array();
    for (const auto& rule : rules) {
        array.push_back(rule.toJson());
    }
    return array;
}

std::vector<DoubleTapScenarioRule>
DoubleTapScenarioRule::listFromJson(const protocol::json::JsonValue& value) {
    return value.asArrayOf(fromJson);
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::DoubleTapScenarioRule>::operator()(
    const slatewick::core::DoubleTapScenarioRule& rule) const noexcept {
    std::size_t seed = std::hash<std::string>{}(rule.id());
    slatewick::core::hashCombine(seed, rule.name());
    slatewick::core::hashCombine(seed, rule.matcher());
    slatewick::core::hashCombine(seed, rule.behavior());
    slatewick::core::hashCombine(seed, rule.isBuiltIn);
    slatewick::core::hashCombine(seed, rule.isEnabled);
    return seed;
}
