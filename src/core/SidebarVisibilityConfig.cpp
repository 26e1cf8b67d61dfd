/*
 * Writes the four sidebar flags as a JSON object and reads them back, filling in true for each
 * flag that is not given.
 */
#include "core/SidebarVisibilityConfig.hpp"

namespace slatewick::core {

nlohmann::json SidebarVisibilityConfig::toJson() const {
    return nlohmann::json{{"showSidebar", showSidebar},
                          {"showHoldModifiers", showHoldModifiers},
                          {"showQuickKeys", showQuickKeys},
                          {"showSoftKeyboard", showSoftKeyboard}};
}

SidebarVisibilityConfig SidebarVisibilityConfig::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    const auto flag = [&](std::string_view key) {
        const auto present = object.optional(key);
        return present ? present->asBool() : true;
    };
    // The flags are matched by position and are all bool, so a swapped pair would still compile;
    // keep the order of the struct's members.
    return SidebarVisibilityConfig{flag("showSidebar"), flag("showHoldModifiers"),
                                   flag("showQuickKeys"), flag("showSoftKeyboard")};
}

} // namespace slatewick::core
