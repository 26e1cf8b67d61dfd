#pragma once

#include "core/MagicGestureConfig.hpp"
#include "core/PencilProAction.hpp"
#include "core/ShortcutProfile.hpp"
#include "core/SidebarButtonStyle.hpp"
#include "core/SidebarDockSide.hpp"
#include "core/SidebarVisibilityConfig.hpp"
#include "protocol/WorkspaceConfigSyncPacket.hpp"
#include "protocol/json/JsonLimits.hpp"
#include "protocol/json/JsonValue.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::core {

// The document that tells the iPad how to present and behave. Its JSON form is a wire format:
// the iPad decodes what we write, and we store the same text in the settings.
class WorkspaceConfig {
public:
    WorkspaceConfig(std::vector<ShortcutProfile> profiles, MagicGestureConfig magicGestures,
                    PencilProAction pencilDoubleTap, PencilProAction pencilSqueeze,
                    SidebarButtonStyle sidebarButtonStyle,
                    SidebarVisibilityConfig sidebarVisibility, SidebarDockSide sidebarDockSide,
                    bool showPerformanceOverlay,
                    std::optional<std::string> hostName = std::nullopt);

    // Always in normalised form: absent, or 1 to 64 characters with no control or newline
    // characters and no white space at either end.
    const std::optional<std::string>& hostName() const { return hostName_; }
    void setHostName(std::optional<std::string_view> hostName);

    std::vector<ShortcutProfile> profiles;
    MagicGestureConfig magicGestures;
    PencilProAction pencilDoubleTap;
    PencilProAction pencilSqueeze;
    SidebarButtonStyle sidebarButtonStyle;
    SidebarVisibilityConfig sidebarVisibility;
    SidebarDockSide sidebarDockSide;
    bool showPerformanceOverlay;

    bool operator==(const WorkspaceConfig&) const = default;

    // Drops control and newline characters, trims white space, keeps at most 64 extended
    // grapheme clusters, trims again; an empty result is absent.
    static std::optional<std::string> normalizedHostName(std::optional<std::string_view> name);

    nlohmann::json toJson() const;
    // Absent or null top-level keys take the default document's values; a present value that is
    // not valid rejects the whole document. A hostName of the wrong type is just absent.
    static WorkspaceConfig fromJson(const protocol::json::JsonValue& value);

    // Compact JSON text; never fails.
    std::string encode() const;
    // The message that carries this document to the iPad.
    protocol::WorkspaceConfigSyncPacket syncPacket() const;

    // Throws protocol::json::JsonDecodeError for text that is not a valid document.
    static WorkspaceConfig decode(std::string_view text,
                                  const protocol::json::JsonLimits& limits = {});

private:
    std::optional<std::string> hostName_;
};

// The document used when nothing is stored: built once, handed out as a copy.
WorkspaceConfig defaultWorkspaceConfig();

} // namespace slatewick::core
