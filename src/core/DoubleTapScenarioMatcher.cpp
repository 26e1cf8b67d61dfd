#include "core/DoubleTapScenarioMatcher.hpp"

#include "core/HashCombine.hpp"
#include "core/KnownBrowsers.hpp"
#include "core/UnicodeText.hpp"
#include "protocol/json/JsonWriter.hpp"

namespace slatewick::core {

namespace {

constexpr std::string_view caseNames[] = {"nativeApp", "browserWebApp", "anyApp"};

std::string normalizedPattern(const std::string& pattern) {
    return unicode::lowercased(unicode::trimmingWhitespaceAndNewlines(pattern));
}

} // namespace

bool DoubleTapScenarioMatcher::matches(const FrontmostAppContext& context) const {
    switch (kind_) {
    case Kind::anyApp:
        return true;
    case Kind::nativeApp: {
        const auto bundle = unicode::lowercased(context.bundleID);
        if (bundle.empty()) {
            return false;
        }
        for (const auto& prefix : patterns_) {
            const auto pattern = normalizedPattern(prefix);
            if (!pattern.empty() && unicode::hasCanonicalPrefix(bundle, pattern)) {
                return true;
            }
        }
        return false;
    }
    case Kind::browserWebApp: {
        if (!isBrowser(context.bundleID) || !context.windowTitle || context.windowTitle->empty()) {
            return false;
        }
        const auto title = unicode::lowercased(*context.windowTitle);
        for (const auto& keyword : patterns_) {
            const auto pattern = normalizedPattern(keyword);
            if (!pattern.empty() && unicode::containsCanonically(title, pattern)) {
                return true;
            }
        }
        return false;
    }
    }
    return false;
}

nlohmann::json DoubleTapScenarioMatcher::toJson() const {
    using protocol::json::taggedUnion;
    switch (kind_) {
    case Kind::nativeApp:
        return taggedUnion("nativeApp", {{"bundleIDPrefixes", patterns_}});
    case Kind::browserWebApp:
        return taggedUnion("browserWebApp", {{"titleKeywords", patterns_}});
    case Kind::anyApp:
        break;
    }
    return taggedUnion("anyApp");
}

DoubleTapScenarioMatcher
DoubleTapScenarioMatcher::fromJson(const protocol::json::JsonValue& value) {
    const auto found = value.asTaggedUnion(caseNames);
    const auto strings = [](const protocol::json::JsonValue& element) {
        return element.asString();
    };
    switch (static_cast<Kind>(found.index)) {
    case Kind::nativeApp:
        return nativeApp(found.fields.required("bundleIDPrefixes").asArrayOf(strings));
    case Kind::browserWebApp:
        return browserWebApp(found.fields.required("titleKeywords").asArrayOf(strings));
    case Kind::anyApp:
        break;
    }
    return anyApp();
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::DoubleTapScenarioMatcher>::operator()(
    const slatewick::core::DoubleTapScenarioMatcher& matcher) const noexcept {
    auto seed = static_cast<std::size_t>(matcher.kind());
    for (const auto& pattern : matcher.patterns()) {
        slatewick::core::hashCombine(seed, pattern);
    }
    return seed;
}
