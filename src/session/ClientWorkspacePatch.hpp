#pragma once

#include "core/SidebarButtonStyle.hpp"
#include "core/SidebarDockSide.hpp"
#include "core/WorkspaceConfig.hpp"
#include "protocol/json/JsonValue.hpp"

#include <optional>
#include <string_view>

namespace slatewick::session {

// The iPad's request to change a few presentation fields of the workspace document; every
// absent field leaves the document's own. Decoded only: the host never writes one.
struct ClientWorkspacePatch {
    struct Visibility {
        std::optional<bool> showHoldModifiers;
        std::optional<bool> showQuickKeys;
        std::optional<bool> showSoftKeyboard;

        friend bool operator==(const Visibility&, const Visibility&) = default;
    };

    std::optional<Visibility> sidebarVisibility;
    std::optional<core::SidebarButtonStyle> sidebarButtonStyle;
    std::optional<core::SidebarDockSide> sidebarDockSide;
    std::optional<bool> showPerformanceOverlay;

    friend bool operator==(const ClientWorkspacePatch&, const ClientWorkspacePatch&) = default;

    // Overwrites the document's fields the patch holds; the sidebar itself, the profiles, the
    // gestures and the host name are out of its reach.
    void applyTo(core::WorkspaceConfig& config) const;

    // A top-level object; unknown keys are ignored, absent and null keys give no value. A
    // present key of the wrong type or an unknown case string fails the whole patch.
    static ClientWorkspacePatch fromJson(const protocol::json::JsonValue& value);
    // Parses and decodes; throws JsonDecodeError.
    static ClientWorkspacePatch decode(std::string_view json);
};

} // namespace slatewick::session
