#pragma once

#include "protocol/json/JsonValue.hpp"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace slatewick::core {

enum class SidebarDockSide { left, right };

inline constexpr std::array allSidebarDockSides{SidebarDockSide::left, SidebarDockSide::right};

// The raw value is the case name; it also identifies the value in user-interface lists.
std::string_view rawValue(SidebarDockSide value);
// Exact match, letter case included.
std::optional<SidebarDockSide> sidebarDockSideFromRawValue(std::string_view raw);

nlohmann::json toJson(SidebarDockSide value);
SidebarDockSide sidebarDockSideFromJson(const protocol::json::JsonValue& value);

} // namespace slatewick::core
