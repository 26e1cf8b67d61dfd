/*
 * Converts the button style to and from its JSON string through one table of names, which both
 * directions index by the enumerator's number.
 */
#include "core/SidebarButtonStyle.hpp"

namespace slatewick::core {

namespace {

// Must stay in the order of the enumerators, because positions are cast to and from the enum:
// index 1 is "textOnly" here and textOnly there.
constexpr std::string_view rawValues[] = {"iconOnly", "textOnly", "iconAndText"};

} // namespace

std::string_view rawValue(SidebarButtonStyle value) {
    return rawValues[static_cast<std::size_t>(value)];
}

std::optional<SidebarButtonStyle> sidebarButtonStyleFromRawValue(std::string_view raw) {
    for (std::size_t index = 0; index < std::size(rawValues); ++index) {
        if (rawValues[index] == raw) {
            return static_cast<SidebarButtonStyle>(index);
        }
    }
    return std::nullopt;
}

nlohmann::json toJson(SidebarButtonStyle value) {
    return nlohmann::json(rawValue(value));
}

SidebarButtonStyle sidebarButtonStyleFromJson(const protocol::json::JsonValue& value) {
    return static_cast<SidebarButtonStyle>(value.asStringCase(rawValues));
}

} // namespace slatewick::core
