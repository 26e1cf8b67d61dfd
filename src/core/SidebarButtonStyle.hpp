#pragma once

#include "protocol/json/JsonValue.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace slatewick::core {

enum class SidebarButtonStyle { iconOnly, textOnly, iconAndText };

inline constexpr std::array allSidebarButtonStyles{
    SidebarButtonStyle::iconOnly, SidebarButtonStyle::textOnly, SidebarButtonStyle::iconAndText};

// The raw value is the case name; it also identifies the value in user-interface lists.
std::string_view rawValue(SidebarButtonStyle value);
// Exact match, letter case included.
std::optional<SidebarButtonStyle> sidebarButtonStyleFromRawValue(std::string_view raw);

nlohmann::json toJson(SidebarButtonStyle value);
SidebarButtonStyle sidebarButtonStyleFromJson(const protocol::json::JsonValue& value);

} // namespace slatewick::core
