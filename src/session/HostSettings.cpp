#include "session/HostSettings.hpp"

#include "input/PencilMigration.hpp"

#include <algorithm>
#include <cmath>

namespace slatewick::session {

HostSettings::HostSettings(
    protocol::DisplayMode displayMode, protocol::DisplayPreferences displayPreferences,
    std::string selectedDisplayUUID, bool hideCursorWhileDrawing,
    core::PressureCurvePreset pressurePreset,
    std::vector<core::PressureControlPoint> customPressurePoints, double strokeSmoothing,
    bool linePreviewEnabled, protocol::LinePreviewColorPreset linePreviewColor,
    double linePreviewWidthPt, std::int64_t linePreviewFadeMs, protocol::QualityMode qualityMode,
    protocol::ColorProfile colorProfile, core::WorkspaceConfig workspaceConfig,
    std::span<const core::DoubleTapScenarioRule> doubleTapRuleOverrides, bool autoStartSession)
    : displayMode(displayMode), displayPreferences(displayPreferences),
      selectedDisplayUUID(std::move(selectedDisplayUUID)),
      hideCursorWhileDrawing(hideCursorWhileDrawing), pressurePreset(pressurePreset),
      customPressurePoints(std::move(customPressurePoints)),
      strokeSmoothing(clampedStrokeSmoothing(strokeSmoothing)),
      linePreviewEnabled(linePreviewEnabled), linePreviewColor(linePreviewColor),
      linePreviewWidthPt(clampedLinePreviewWidthPt(linePreviewWidthPt)),
      linePreviewFadeMs(clampedLinePreviewFadeMs(linePreviewFadeMs)), qualityMode(qualityMode),
      colorProfile(colorProfile), workspaceConfig(std::move(workspaceConfig)),
      pencilShortcuts(
          input::migratedPencilShortcuts(this->workspaceConfig, doubleTapRuleOverrides)),
      autoStartSession(autoStartSession) {}

core::PressureCurve HostSettings::pressureCurve() const {
    if (pressurePreset == core::PressureCurvePreset::custom) {
        return core::PressureCurve(customPressurePoints);
    }
    return core::PressureCurve(core::presetControlPoints(pressurePreset));
}

protocol::SettingsSyncPacket HostSettings::makeSettingsSyncPacket() const {
    protocol::SettingsSyncPacket packet;
    packet.displayMode = displayMode;
    packet.qualityMode = qualityMode;
    packet.colorProfile = colorProfile;
    packet.linePreviewEnabled = linePreviewEnabled;
    packet.linePreviewColor = linePreviewColor;
    packet.linePreviewWidthPt = static_cast<float>(clampedLinePreviewWidthPt(linePreviewWidthPt));
    packet.linePreviewFadeMs =
        static_cast<std::uint16_t>(clampedLinePreviewFadeMs(linePreviewFadeMs));
    packet.hideCursorWhileDrawing = hideCursorWhileDrawing;
    packet.mirrorFitMode = displayPreferences.mirrorFitMode;
    return packet;
}

double HostSettings::clampedStrokeSmoothing(double value) {
    if (!std::isfinite(value) || value <= 0) {
        return 0;
    }
    return std::min(value, 1.0);
}

double HostSettings::clampedLinePreviewWidthPt(double value) {
    if (!std::isfinite(value)) {
        return defaultLinePreviewWidthPt;
    }
    return std::clamp(value, 1.0, 6.0);
}

std::int64_t HostSettings::clampedLinePreviewFadeMs(std::int64_t value) {
    return std::clamp<std::int64_t>(value, 30, 250);
}

bool HostSettings::isTemporaryDisplayID(std::string_view displayID) {
    return displayID.starts_with("SESSION-") || displayID.starts_with("DISPLAY-");
}

} // namespace slatewick::session
