/*
 * Converts the dock side to and from its JSON string, with the enumerator's number as the index
 * into one shared table of names.
 */
#include "core/SidebarDockSide.hpp"

namespace slatewick::core {

namespace {

// A side added to the enum needs its name at the same position here: "right" at index 1 is what
// turns into SidebarDockSide::right.
constexpr std::string_view rawValues[] = {"left", "right"};

} // namespace

std::string_view rawValue(SidebarDockSide value) {
    return rawValues[static_cast<std::size_t>(value)];
}

std::optional<SidebarDockSide> sidebarDockSideFromRawValue(std::string_view raw) {
    for (std::size_t index = 0; index < std::size(rawValues); ++index) {
        if (rawValues[index] == raw) {
            return static_cast<SidebarDockSide>(index);
        }
    }
    return std::nullopt;
}

nlohmann::json toJson(SidebarDockSide value) {
    return nlohmann::json(rawValue(value));
}

SidebarDockSide sidebarDockSideFromJson(const protocol::json::JsonValue& value) {
    return static_cast<SidebarDockSide>(value.asStringCase(rawValues));
}

} // namespace slatewick::core
