#include "shell/bridge/DesktopUIBridge.hpp"

#include "core/PressureCurvePreset.hpp"
#include "core/SidebarButtonStyle.hpp"
#include "input/PencilShortcuts.hpp"
#include "protocol/json/JsonValue.hpp"
#include "protocol/json/JsonWriter.hpp"
#include "shell/bridge/PayloadFields.hpp"

#include <algorithm>
#include <cmath>

namespace slatewick::shell {

namespace {

using session::HostSettings;

// The workspace document is stored whole and sent whole to the iPad, whose control channel ends
// the link on a message above 2 MiB; the settings store reads back documents well above this.
constexpr std::size_t workspaceDocumentLimit = 1024 * 1024;

std::size_t encodedSize(const core::WorkspaceConfig& config) {
    try {
        return protocol::json::serializeJson(config.toJson()).size();
    } catch (const std::exception&) {
        // Not storable at all: the store skips it, so its size does not matter here.
        return 0;
    }
}

std::optional<core::MagicGestureBinding> magicGestureBindingFromName(std::string_view name) {
    if (name == "undo") {
        return core::MagicGestureBinding::undo();
    }
    if (name == "redo") {
        return core::MagicGestureBinding::redo();
    }
    if (name == "toggleSidebar") {
        return core::MagicGestureBinding::toggleSidebar();
    }
    if (name == "disabled") {
        return core::MagicGestureBinding::disabled();
    }
    return std::nullopt;
}

std::optional<core::FingerHoldAction> fingerHoldActionFromName(std::string_view name) {
    using core::ModifierMask;
    if (name == "disabled") {
        return core::FingerHoldAction::disabled();
    }
    for (const auto& [candidate, mask] :
         {std::pair{"option", ModifierMask::option()}, std::pair{"shift", ModifierMask::shift()},
          std::pair{"space", ModifierMask::space()}, std::pair{"command", ModifierMask::command()},
          std::pair{"control", ModifierMask::control()}}) {
        if (name == candidate) {
            return core::FingerHoldAction::holdModifier(mask);
        }
    }
    return std::nullopt;
}

protocol::QualityMode qualityModeFromName(std::string_view name) {
    if (name == "lowLatency") {
        return protocol::QualityMode::lowLatency;
    }
    return name == "highDetail" ? protocol::QualityMode::highDetail
                                : protocol::QualityMode::balanced;
}

protocol::LinePreviewColorPreset linePreviewColorFromName(std::string_view name) {
    if (name == "cyan") {
        return protocol::LinePreviewColorPreset::cyan;
    }
    if (name == "coral") {
        return protocol::LinePreviewColorPreset::coral;
    }
    return name == "indigo" ? protocol::LinePreviewColorPreset::indigo
                            : protocol::LinePreviewColorPreset::subtleGraphite;
}

// A whole number as it is, any other finite one rounded half away from zero; the clamp comes
// before the conversion so that 1e20 cannot overflow it.
std::optional<std::int64_t> fadeMilliseconds(const PayloadFields& fields) {
    constexpr auto low = 30.0;
    constexpr auto high = 250.0;
    if (const auto whole = fields.integer("linePreviewFadeMs")) {
        return std::clamp<std::int64_t>(*whole, 30, 250);
    }
    const auto number = fields.number("linePreviewFadeMs");
    if (!number || !std::isfinite(*number)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(std::clamp(std::round(*number), low, high));
}

void applyText(const PayloadFields& fields, std::string_view key, auto&& apply) {
    if (const auto text = fields.text(key)) {
        apply(*text);
    }
}

void applyFlag(const PayloadFields& fields, std::string_view key, bool& field) {
    if (const auto flag = fields.flag(key)) {
        field = *flag;
    }
}

void applyPageSettings(const PayloadFields& f, HostSettings& s) {
    auto& workspace = s.workspaceConfig;
    auto& gestures = workspace.magicGestures;
    applyText(f, "displayMode", [&](const std::string& t) {
        s.displayMode =
            t == "extend" ? protocol::DisplayMode::extend : protocol::DisplayMode::mirror;
    });
    applyText(f, "extendOrientation", [&](const std::string& t) {
        if (const auto o = protocol::extendOrientationFromRaw(t)) {
            s.displayPreferences.extendOrientation = *o;
        }
    });
    applyText(f, "mirrorFitMode", [&](const std::string& t) {
        if (const auto fit = protocol::mirrorFitModeFromRaw(t)) {
            s.displayPreferences.mirrorFitMode = *fit;
        }
    });
    applyText(f, "selectedDisplayUUID", [&](const std::string& t) { s.selectedDisplayUUID = t; });
    applyText(f, "qualityMode",
              [&](const std::string& t) { s.qualityMode = qualityModeFromName(t); });
    applyText(f, "colorProfile", [&](const std::string& t) {
        s.colorProfile =
            t == "sRGB" ? protocol::ColorProfile::sRGB : protocol::ColorProfile::displayP3;
    });
    applyFlag(f, "hideCursorWhileDrawing", s.hideCursorWhileDrawing);
    applyText(f, "pressurePreset", [&](const std::string& t) {
        const auto preset = core::pressureCurvePresetFromRawValue(t);
        if (!preset) {
            return;
        }
        s.pressurePreset = *preset;
        if (*preset != core::PressureCurvePreset::custom) {
            s.customPressurePoints = core::presetControlPoints(*preset);
        }
    });
    if (const auto* list = f.objectList("customPressurePoints"); list && list->size() >= 2) {
        std::vector<core::PressureControlPoint> points;
        for (const auto& element : *list) {
            if (const auto point = DesktopUIBridge::parsePressurePoint(element)) {
                points.push_back(*point);
            }
        }
        if (points.size() == list->size()) {
            s.customPressurePoints = std::move(points);
        }
    }
    if (const auto v = f.number("strokeSmoothing"); v && std::isfinite(*v)) {
        s.strokeSmoothing = std::clamp(*v, 0.0, 1.0);
    }
    applyFlag(f, "linePreviewEnabled", s.linePreviewEnabled);
    applyText(f, "linePreviewColor",
              [&](const std::string& t) { s.linePreviewColor = linePreviewColorFromName(t); });
    if (const auto v = f.number("linePreviewWidthPt"); v && std::isfinite(*v)) {
        s.linePreviewWidthPt = std::clamp(*v, 1.0, 6.0);
    }
    if (const auto fade = fadeMilliseconds(f)) {
        s.linePreviewFadeMs = *fade;
    }
    applyText(f, "sidebarButtonStyle", [&](const std::string& t) {
        if (const auto style = core::sidebarButtonStyleFromRawValue(t)) {
            workspace.sidebarButtonStyle = *style;
        }
    });
    applyFlag(f, "showSidebar", workspace.sidebarVisibility.showSidebar);
    applyFlag(f, "showHoldModifiers", workspace.sidebarVisibility.showHoldModifiers);
    applyFlag(f, "showQuickKeys", workspace.sidebarVisibility.showQuickKeys);
    applyFlag(f, "showSoftKeyboard", workspace.sidebarVisibility.showSoftKeyboard);
    applyFlag(f, "twoFingerPanZoomEnabled", gestures.twoFingerPanZoomEnabled);
    // Plain pairs, not structured bindings: a lambda may not capture those everywhere yet.
    for (const auto& entry : {std::pair{"twoFingerTap", &gestures.twoFingerTap},
                              std::pair{"threeFingerTap", &gestures.threeFingerTap}}) {
        applyText(f, entry.first, [&](const std::string& t) {
            if (const auto b = magicGestureBindingFromName(t)) {
                *entry.second = *b;
            }
        });
    }
    for (const auto& entry : {std::pair{"oneFingerHoldPencil", &gestures.oneFingerHoldPencil},
                              std::pair{"twoFingerHoldPencil", &gestures.twoFingerHoldPencil}}) {
        applyText(f, entry.first, [&](const std::string& t) {
            if (const auto a = fingerHoldActionFromName(t)) {
                *entry.second = *a;
            }
        });
    }
    applyFlag(f, "autoStartSession", s.autoStartSession);
    applyFlag(f, "showPerformanceOverlay", workspace.showPerformanceOverlay);
}

} // namespace

void DesktopUIBridge::applySettingsUpdate(const Json& payload) {
    const PayloadFields fields(payload);
    if (const auto launch = fields.flag("launchAtLogin")) {
        setLaunchAtLogin(*launch);
    }
    const bool coalesce = fields.flag("coalesce").value_or(false);
    auto updated = coordinator_->settings.get();
    const auto quality = updated.qualityMode;
    const auto colour = updated.colorProfile;
    applyPageSettings(fields, updated);
    // Quality and colour need a new encoder session, which the update alone would not start.
    const bool reconfigure = updated.qualityMode != quality || updated.colorProfile != colour;
    if (!workspaceChangeFits(updated)) {
        return;
    }
    coordinator_->updateSettings([&updated](HostSettings& s) { s = updated; }, reconfigure,
                                 coalesce, true);
}

bool DesktopUIBridge::workspaceChangeFits(const HostSettings& changed) {
    const auto& current = coordinator_->settings.get();
    if (changed.workspaceConfig == current.workspaceConfig) {
        return true;
    }
    const auto size = encodedSize(changed.workspaceConfig);
    // A document that is already larger (stored by an earlier build) may still shrink.
    if (size <= workspaceDocumentLimit || size <= encodedSize(current.workspaceConfig)) {
        return true;
    }
    logger_.error("Workspace change refused: the document would take {} bytes, above the limit "
                  "of {}",
                  size, workspaceDocumentLimit);
    // The page shows the change it made; the snapshot takes it back to what holds.
    sendSnapshot();
    return false;
}

bool DesktopUIBridge::savePencilShortcuts(const Json& payload) {
    if (coordinator_->settings.get().pencilLoadFailed) {
        return false;
    }
    const PayloadFields fields(payload);
    const auto revision = fields.integer("revision");
    const auto* config = fields.object("config");
    if (!revision || *revision != coordinator_->pencilRevision() || !config) {
        return false;
    }
    std::optional<input::PencilShortcuts> document;
    try {
        document = input::PencilShortcuts::fromJson(protocol::json::JsonValue(*config));
    } catch (const std::exception&) {
        return false;
    }
    if (!input::isValidShortcuts(*document, pencilCatalog_)) {
        return false;
    }
    coordinator_->updateSettings(
        [&document](HostSettings& s) { s.pencilShortcuts = std::move(*document); }, false, false,
        true);
    return true;
}

std::optional<core::QuickKeyAction> DesktopUIBridge::parseQuickKey(const Json& object) {
    const PayloadFields fields(object);
    auto id = fields.text("id");
    auto label = fields.text("label");
    auto symbol = fields.text("symbolName");
    const auto keyCode = fields.integer("keyCode");
    const auto modifiers = fields.integer("modifiers");
    if (!id || id->empty() || !label || !symbol || !keyCode || *keyCode < 0 || *keyCode > 0xFFFF ||
        !modifiers || *modifiers < 0 || *modifiers > 0xFFFFFFFF) {
        return std::nullopt;
    }
    core::QuickKeyAction key;
    key.id = std::move(*id);
    key.label = std::move(*label);
    key.symbolName = std::move(*symbol);
    key.keyCode = static_cast<std::uint16_t>(*keyCode);
    // Bits without a meaning here stay set: the iPad may know them.
    key.modifiers = core::ModifierMask(static_cast<std::uint32_t>(*modifiers));
    return key;
}

std::optional<core::PressureControlPoint> DesktopUIBridge::parsePressurePoint(const Json& object) {
    const PayloadFields fields(object);
    const auto x = fields.number("x");
    const auto y = fields.number("y");
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y)) {
        return std::nullopt;
    }
    return core::PressureControlPoint(*x, *y);
}

std::optional<core::DisplayRect> DesktopUIBridge::parseExclusionRect(const Json& object) {
    const PayloadFields fields(object);
    const auto x = fields.number("x");
    const auto y = fields.number("y");
    // A short key of the wrong kind is not made good by the long one.
    const auto width = fields.has("w") ? fields.number("w") : fields.number("width");
    const auto height = fields.has("h") ? fields.number("h") : fields.number("height");
    if (!x || !y || !width || !height) {
        return std::nullopt;
    }
    if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*width) ||
        !std::isfinite(*height) || !(*width > 0) || !(*height > 0)) {
        return std::nullopt;
    }
    return core::DisplayRect{*x, *y, *width, *height};
}

} // namespace slatewick::shell
