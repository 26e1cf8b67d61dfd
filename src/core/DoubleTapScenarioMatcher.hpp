#pragma once

#include "core/FrontmostAppContext.hpp"
#include "protocol/json/JsonValue.hpp"

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace slatewick::core {

// Which frontmost applications a double-tap rule applies to.
class DoubleTapScenarioMatcher {
public:
    enum class Kind { nativeApp, browserWebApp, anyApp };

    // Applications whose bundle identifier starts with one of the prefixes.
    static DoubleTapScenarioMatcher nativeApp(std::vector<std::string> bundleIDPrefixes) {
        return DoubleTapScenarioMatcher(Kind::nativeApp, std::move(bundleIDPrefixes));
    }
    // A known browser whose window title contains one of the keywords.
    static DoubleTapScenarioMatcher browserWebApp(std::vector<std::string> titleKeywords) {
        return DoubleTapScenarioMatcher(Kind::browserWebApp, std::move(titleKeywords));
    }
    static DoubleTapScenarioMatcher anyApp() { return DoubleTapScenarioMatcher(Kind::anyApp, {}); }

    Kind kind() const { return kind_; }
    // bundleIDPrefixes of nativeApp, titleKeywords of browserWebApp, empty for anyApp.
    const std::vector<std::string>& patterns() const { return patterns_; }

    // Patterns are trimmed and lower-cased; an empty pattern or list never matches.
    bool matches(const FrontmostAppContext& context) const;

    bool operator==(const DoubleTapScenarioMatcher&) const = default;

    nlohmann::json toJson() const;
    static DoubleTapScenarioMatcher fromJson(const protocol::json::JsonValue& value);

private:
    DoubleTapScenarioMatcher(Kind kind, std::vector<std::string> patterns)
        : kind_(kind), patterns_(std::move(patterns)) {}

    Kind kind_;
    std::vector<std::string> patterns_;
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::DoubleTapScenarioMatcher> {
    std::size_t operator()(const slatewick::core::DoubleTapScenarioMatcher& matcher) const noexcept;
};
