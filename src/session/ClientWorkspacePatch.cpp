#include "session/ClientWorkspacePatch.hpp"

#include "protocol/json/JsonParser.hpp"

namespace slatewick::session {

namespace {

using protocol::json::JsonObject;
using protocol::json::JsonValue;

std::optional<bool> optionalBool(const JsonObject& object, std::string_view key) {
    if (const auto value = object.optional(key)) {
        return value->asBool();
    }
    return std::nullopt;
}

} // namespace

ClientWorkspacePatch ClientWorkspacePatch::fromJson(const JsonValue& value) {
    const auto object = value.asObject();
    ClientWorkspacePatch patch;
    if (const auto visibility = object.optional("sidebarVisibility")) {
        const auto flags = visibility->asObject();
        patch.sidebarVisibility = Visibility{optionalBool(flags, "showHoldModifiers"),
                                             optionalBool(flags, "showQuickKeys"),
                                             optionalBool(flags, "showSoftKeyboard")};
    }
    if (const auto style = object.optional("sidebarButtonStyle")) {
        patch.sidebarButtonStyle = core::sidebarButtonStyleFromJson(*style);
    }
    if (const auto side = object.optional("sidebarDockSide")) {
        patch.sidebarDockSide = core::sidebarDockSideFromJson(*side);
    }
    patch.showPerformanceOverlay = optionalBool(object, "showPerformanceOverlay");
    return patch;
}

void ClientWorkspacePatch::applyTo(core::WorkspaceConfig& config) const {
    if (sidebarVisibility) {
        auto& visibility = config.sidebarVisibility;
        visibility.showHoldModifiers =
            sidebarVisibility->showHoldModifiers.value_or(visibility.showHoldModifiers);
        visibility.showQuickKeys =
            sidebarVisibility->showQuickKeys.value_or(visibility.showQuickKeys);
        visibility.showSoftKeyboard =
            sidebarVisibility->showSoftKeyboard.value_or(visibility.showSoftKeyboard);
    }
    config.sidebarButtonStyle = sidebarButtonStyle.value_or(config.sidebarButtonStyle);
    config.sidebarDockSide = sidebarDockSide.value_or(config.sidebarDockSide);
    config.showPerformanceOverlay = showPerformanceOverlay.value_or(config.showPerformanceOverlay);
}

ClientWorkspacePatch ClientWorkspacePatch::decode(std::string_view json) {
    const auto document = protocol::json::parseJson(json);
    return fromJson(JsonValue(document));
}

} // namespace slatewick::session
