#pragma once

#include "core/DoubleTapBehavior.hpp"
#include "core/DoubleTapScenarioMatcher.hpp"
#include "protocol/json/JsonValue.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::core {

// A named pairing of where a double tap applies with what it does. Only the two flags change
// after construction.
class DoubleTapScenarioRule {
public:
    static constexpr std::string_view builtInGeneralID = "builtin.general";

    DoubleTapScenarioRule(std::string id, std::string name, DoubleTapScenarioMatcher matcher,
                          DoubleTapBehavior behavior, bool isBuiltIn, bool isEnabled)
        : isBuiltIn(isBuiltIn), isEnabled(isEnabled), id_(std::move(id)), name_(std::move(name)),
          matcher_(std::move(matcher)), behavior_(std::move(behavior)) {}

    const std::string& id() const { return id_; }
    const std::string& name() const { return name_; }
    const DoubleTapScenarioMatcher& matcher() const { return matcher_; }
    const DoubleTapBehavior& behavior() const { return behavior_; }

    bool isBuiltIn;
    bool isEnabled;

    bool operator==(const DoubleTapScenarioRule&) const = default;

    nlohmann::json toJson() const;
    // Every key is required.
    static DoubleTapScenarioRule fromJson(const protocol::json::JsonValue& value);

    // A saved set of rules is a JSON array of rule objects.
    static nlohmann::json listToJson(const std::vector<DoubleTapScenarioRule>& rules);
    static std::vector<DoubleTapScenarioRule> listFromJson(const protocol::json::JsonValue& value);

private:
    std::string id_;
    std::string name_;
    DoubleTapScenarioMatcher matcher_;
    DoubleTapBehavior behavior_;
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::DoubleTapScenarioRule> {
    std::size_t operator()(const slatewick::core::DoubleTapScenarioRule& rule) const noexcept;
};
