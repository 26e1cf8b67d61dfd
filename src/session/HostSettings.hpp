#pragma once

#include "core/DoubleTapScenarioRule.hpp"
#include "core/PressureControlPoint.hpp"
#include "core/PressureCurve.hpp"
#include "core/PressureCurvePreset.hpp"
#include "core/WorkspaceConfig.hpp"
#include "input/PencilShortcuts.hpp"
#include "protocol/ColorProfile.hpp"
#include "protocol/DisplayMode.hpp"
#include "protocol/DisplayPreferences.hpp"
#include "protocol/LinePreviewColorPreset.hpp"
#include "protocol/QualityMode.hpp"
#include "protocol/SettingsSyncPacket.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::session {

// Every persisted preference of the host. Equality compares all fields in order; the floats
// numerically, so a NaN is never equal.
struct HostSettings {
    static constexpr double defaultLinePreviewWidthPt = 2;
    static constexpr std::int64_t defaultLinePreviewFadeMs = 90;

    // Clamps the three ranged values as loading does and derives the pencil shortcuts from
    // the workspace document and the legacy double-tap rules; both load-failure flags false.
    HostSettings(protocol::DisplayMode displayMode, protocol::DisplayPreferences displayPreferences,
                 std::string selectedDisplayUUID, bool hideCursorWhileDrawing,
                 core::PressureCurvePreset pressurePreset,
                 std::vector<core::PressureControlPoint> customPressurePoints,
                 double strokeSmoothing, bool linePreviewEnabled,
                 protocol::LinePreviewColorPreset linePreviewColor, double linePreviewWidthPt,
                 std::int64_t linePreviewFadeMs, protocol::QualityMode qualityMode,
                 protocol::ColorProfile colorProfile, core::WorkspaceConfig workspaceConfig,
                 std::span<const core::DoubleTapScenarioRule> doubleTapRuleOverrides,
                 bool autoStartSession);

    protocol::DisplayMode displayMode;
    protocol::DisplayPreferences displayPreferences;
    std::string selectedDisplayUUID;
    bool hideCursorWhileDrawing;
    core::PressureCurvePreset pressurePreset;
    std::vector<core::PressureControlPoint> customPressurePoints;
    double strokeSmoothing;
    bool linePreviewEnabled;
    protocol::LinePreviewColorPreset linePreviewColor;
    double linePreviewWidthPt;
    std::int64_t linePreviewFadeMs;
    protocol::QualityMode qualityMode;
    protocol::ColorProfile colorProfile;
    core::WorkspaceConfig workspaceConfig;
    input::PencilShortcuts pencilShortcuts;
    // The stored pencil shortcuts were not usable; saving leaves them untouched.
    bool pencilLoadFailed = false;
    // The stored workspace document was not usable; saving leaves it untouched.
    bool workspaceLoadFailed = false;
    bool autoStartSession;

    friend bool operator==(const HostSettings&, const HostSettings&) = default;

    // The user's points for the custom preset, otherwise the preset's own.
    core::PressureCurve pressureCurve() const;

    // What the iPad needs. Built from finite, in-range values even when a field holds
    // something else, since the iPad drops a session whose settings it rejects.
    protocol::SettingsSyncPacket makeSettingsSyncPacket() const;

    // 0 to 1; not finite gives 0.
    static double clampedStrokeSmoothing(double value);
    // 1 to 6; not finite gives the default width.
    static double clampedLinePreviewWidthPt(double value);
    // 30 to 250.
    static std::int64_t clampedLinePreviewFadeMs(std::int64_t value);

    // Identifiers of displays whose UUID is not known yet; they are never persisted.
    static bool isTemporaryDisplayID(std::string_view displayID);
};

} // namespace slatewick::session
