#include "core/FrontmostAppContext.hpp"

#include "core/HashCombine.hpp"
#include "core/KnownBrowsers.hpp"
#include "protocol/json/JsonWriter.hpp"

namespace slatewick::core {

bool FrontmostAppContext::isBrowser() const {
    return core::isBrowser(bundleID);
}

nlohmann::json FrontmostAppContext::toJson() const {
    nlohmann::json object{{"bundleID", bundleID}, {"appName", appName}};
    protocol::json::setOptional(object, "windowTitle", windowTitle);
    return object;
}

FrontmostAppContext FrontmostAppContext::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    FrontmostAppContext context{object.required("bundleID").asString(),
                                object.required("appName").asString(), std::nullopt};
    if (const auto title = object.optional("windowTitle")) {
        context.windowTitle = title->asString();
    }
    return context;
}

} // namespace slatewick::core

std::size_t std::hash<slatewick::core::FrontmostAppContext>::operator()(
    const slatewick::core::FrontmostAppContext& context) const noexcept {
    std::size_t seed = std::hash<std::string>{}(context.bundleID);
    slatewick::core::hashCombine(seed, context.appName);
    slatewick::core::hashCombine(seed, context.windowTitle.has_value());
    if (context.windowTitle) {
        slatewick::core::hashCombine(seed, *context.windowTitle);
    }
    return seed;
}
