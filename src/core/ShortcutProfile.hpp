#pragma once

#include "core/EraserSwitchMode.hpp"
#include "core/QuickKeyAction.hpp"
#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::core {

// The quick keys and tool keys of one family of applications, chosen by bundle identifier.
struct ShortcutProfile {
    std::string id;
    std::string name;
    std::vector<std::string> bundleIDPatterns;
    std::vector<QuickKeyAction> quickKeys;
    std::optional<std::uint16_t> brushKeyCode;
    std::optional<std::uint16_t> eraserKeyCode;
    std::optional<std::uint16_t> eyedropperKeyCode;
    EraserSwitchMode eraserSwitchMode;

    // Without a switch mode the profile gets defaultEraserSwitchMode of its id and key codes.
    ShortcutProfile(std::string id, std::string name, std::vector<std::string> bundleIDPatterns,
                    std::vector<QuickKeyAction> quickKeys,
                    std::optional<std::uint16_t> brushKeyCode = std::nullopt,
                    std::optional<std::uint16_t> eraserKeyCode = std::nullopt,
                    std::optional<std::uint16_t> eyedropperKeyCode = std::nullopt,
                    std::optional<EraserSwitchMode> eraserSwitchMode = std::nullopt);

    // "krita" toggles one key (E unless given); every other profile swaps brush (B) and eraser (E).
    static EraserSwitchMode defaultEraserSwitchMode(std::string_view id,
                                                    std::optional<std::uint16_t> brushKeyCode,
                                                    std::optional<std::uint16_t> eraserKeyCode);

    static ShortcutProfile krita();
    static ShortcutProfile blender();
    static ShortcutProfile photoshop();
    static ShortcutProfile csp();
    static ShortcutProfile general();
    // krita, blender, photoshop, csp, general: the profiles of a new workspace document.
    static std::vector<ShortcutProfile> builtInProfiles();
    // A copy of the built-in profile with exactly this id.
    static std::optional<ShortcutProfile> builtInProfile(std::string_view id);

    bool operator==(const ShortcutProfile&) const = default;

    nlohmann::json toJson() const;
    static ShortcutProfile fromJson(const protocol::json::JsonValue& value);
};

} // namespace slatewick::core
