#pragma once

#include "protocol/json/JsonValue.hpp"

#include <functional>
#include <nlohmann/json.hpp>

namespace slatewick::core {

// Which parts of the iPad's sidebar are shown.
struct SidebarVisibilityConfig {
    bool showSidebar = true;
    bool showHoldModifiers = true;
    bool showQuickKeys = true;
    bool showSoftKeyboard = true;

    bool operator==(const SidebarVisibilityConfig&) const = default;

    nlohmann::json toJson() const;
    // Each flag is optional: absent or null reads as true.
    static SidebarVisibilityConfig fromJson(const protocol::json::JsonValue& value);
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::SidebarVisibilityConfig> {
    std::size_t operator()(const slatewick::core::SidebarVisibilityConfig& config) const noexcept {
        return (config.showSidebar ? 1u : 0u) | (config.showHoldModifiers ? 2u : 0u) |
               (config.showQuickKeys ? 4u : 0u) | (config.showSoftKeyboard ? 8u : 0u);
    }
};
