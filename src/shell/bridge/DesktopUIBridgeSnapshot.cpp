#include "shell/bridge/DesktopUIBridge.hpp"

#include "core/PressureCurvePreset.hpp"
#include "core/ShortcutProfileMatcher.hpp"
#include "core/SidebarButtonStyle.hpp"
#include "pipeline/QualityPresetConfig.hpp"
#include "protocol/ExtendOrientation.hpp"
#include "protocol/json/JsonWriter.hpp"
#include "shell/bridge/BridgeNames.hpp"
#include "transport/TransportConnectionState.hpp"

#include <algorithm>
#include <cmath>

namespace slatewick::shell {

namespace {

using Json = nlohmann::json;

// The page gets only finite numbers: a value that is not one is reported as the fallback
// rather than failing the whole document.
double finite(double value, double fallback = 0) {
    return std::isfinite(value) ? value : fallback;
}

Json finiteFloat(float value) {
    return protocol::json::floatNumber(std::isfinite(value) ? value : 0.0f);
}

// A document encoded with its coding keys and handed on as an object; {} when that fails.
template <typename Document> Json encodedObject(const Document& document) {
    try {
        auto json = document.toJson();
        // Written once to prove the page can read it (a non-finite number cannot be sent).
        protocol::json::serializeJson(json);
        return json.is_object() ? json : Json::object();
    } catch (const std::exception&) {
        return Json::object();
    }
}

std::string_view gestureName(const core::MagicGestureBinding& binding) {
    switch (binding.kind()) {
    case core::MagicGestureBinding::Kind::undo:
        return "undo";
    case core::MagicGestureBinding::Kind::redo:
        return "redo";
    case core::MagicGestureBinding::Kind::toggleSidebar:
        return "toggleSidebar";
    case core::MagicGestureBinding::Kind::disabled:
    case core::MagicGestureBinding::Kind::customShortcut:
        break;
    }
    return "disabled";
}

double mirrorZoomFactor(const core::DisplayRect& viewport) {
    if (!core::isValid(viewport)) {
        return 1;
    }
    return std::clamp(1 / std::max(viewport.width, viewport.height), 1.0, 4.0);
}

} // namespace

Json DesktopUIBridge::sessionIssuePayload(const session::SessionIssue& issue) {
    return {{"code", session::rawValue(issue.code)},
            {"severity",
             issue.code == session::SessionIssue::Code::mirrorFallback ? "warning" : "error"},
            {"detail", issue.detail}};
}

Json DesktopUIBridge::quickKeyPayload(const core::QuickKeyAction& key) {
    return {{"id", key.id},
            {"label", key.label},
            {"symbolName", key.symbolName},
            {"keyCode", static_cast<std::int64_t>(key.keyCode)},
            {"modifiers", static_cast<std::int64_t>(key.modifiers.rawValue())}};
}

Json DesktopUIBridge::profilePayload(const core::ShortcutProfile& profile) {
    Json keys = Json::array();
    for (const auto& key : profile.quickKeys) {
        keys.push_back(quickKeyPayload(key));
    }
    return {{"id", profile.id}, {"name", profile.name}, {"quickKeys", std::move(keys)}};
}

std::string_view DesktopUIBridge::fingerHoldActionName(const core::FingerHoldAction& action) {
    if (action.kind() != core::FingerHoldAction::Kind::holdModifier) {
        return "disabled";
    }
    using core::ModifierMask;
    for (const auto& [mask, name] :
         {std::pair{ModifierMask::option(), "option"}, std::pair{ModifierMask::shift(), "shift"},
          std::pair{ModifierMask::space(), "space"}, std::pair{ModifierMask::command(), "command"},
          std::pair{ModifierMask::control(), "control"}}) {
        if (action.modifiers() == mask) {
            return name;
        }
    }
    return "disabled";
}

Json DesktopUIBridge::connectionPayload() const {
    const auto& c = *coordinator_;
    const auto issue = c.sessionIssue.get();
    const auto model = c.connectedDeviceModelName.get();
    return {
        {"connectionState", transport::rawValue(c.connectionState.get())},
        {"sessionPhase", session::rawValue(c.sessionPhase.get())},
        {"canStart", c.canAutoStart()},
        {"canStop", c.isSessionActive()},
        {"extendDriverInstalled", true},
        {"sessionIssue", issue ? sessionIssuePayload(*issue) : Json(nullptr)},
        {"hasScreenRecordingPermission", c.hasScreenRecordingPermission.get()},
        {"hasAccessibilityPermission", c.hasAccessibilityPermission.get()},
        {"attachedDeviceCount", static_cast<std::int64_t>(c.attachedDevices.get().size())},
        {"connectedDeviceModel", model.value_or("")},
        {"connectedDeviceName", model.value_or("iPad") + " \u00B7 USB-C"},
        {"statusNote", c.statusNote.get()},
    };
}

Json DesktopUIBridge::telemetryPayload() const {
    const auto& t = coordinator_->telemetry;
    return {
        {"encodedFrameCount", t.encodedFrameCount.get()},
        {"droppedVideoFrames", t.droppedVideoFrames.get()},
        {"penPacketCount", t.penPacketCount.get()},
        {"lastPressure", finiteFloat(t.lastPressure.get())},
        {"lastMappedPressure", finiteFloat(t.lastMappedPressure.get())},
        {"lastRollDeg", finite(t.lastRollDeg.get())},
        {"hasPostEventAccess", t.hasPostEventAccess.get()},
        {"isAXTrusted", t.isAXTrusted.get()},
    };
}

Json DesktopUIBridge::makeStateSnapshot() const {
    const auto& c = *coordinator_;
    const auto s = c.settings.get();
    const auto& workspace = s.workspaceConfig;
    const auto matched =
        core::ShortcutProfileMatcher::match(c.activeAppBundleID.get(), workspace.profiles);

    Json displays = Json::array();
    for (const auto& display : displayManager_.displays()) {
        displays.push_back({{"uuid", display.uuid},
                            {"isMain", display.isMain},
                            {"pixelWidth", display.pixelWidth},
                            {"pixelHeight", display.pixelHeight}});
    }
    Json profiles = Json::array();
    for (const auto& profile : workspace.profiles) {
        profiles.push_back(profilePayload(profile));
    }
    Json points = Json::array();
    for (const auto& point : s.customPressurePoints) {
        points.push_back({{"x", finite(point.x())}, {"y", finite(point.y())}});
    }
    const auto& gestures = workspace.magicGestures;
    const auto& visibility = workspace.sidebarVisibility;
    const Json workspaceJson = {
        {"sidebarButtonStyle", core::rawValue(workspace.sidebarButtonStyle)},
        {"sidebarVisibility",
         {{"showSidebar", visibility.showSidebar},
          {"showHoldModifiers", visibility.showHoldModifiers},
          {"showQuickKeys", visibility.showQuickKeys},
          {"showSoftKeyboard", visibility.showSoftKeyboard}}},
        {"magicGestures",
         {{"twoFingerPanZoomEnabled", gestures.twoFingerPanZoomEnabled},
          {"twoFingerTap", gestureName(gestures.twoFingerTap)},
          {"threeFingerTap", gestureName(gestures.threeFingerTap)},
          {"oneFingerHoldPencil", fingerHoldActionName(gestures.oneFingerHoldPencil)},
          {"twoFingerHoldPencil", fingerHoldActionName(gestures.twoFingerHoldPencil)}}},
        {"showPerformanceOverlay", workspace.showPerformanceOverlay},
        {"profiles", std::move(profiles)},
    };
    const Json settingsJson = {
        {"displayMode", names::displayMode(s.displayMode)},
        {"extendOrientation", protocol::rawValue(s.displayPreferences.extendOrientation)},
        {"mirrorFitMode", protocol::rawValue(s.displayPreferences.mirrorFitMode)},
        {"selectedDisplayUUID", s.selectedDisplayUUID},
        {"qualityMode", names::qualityMode(s.qualityMode)},
        {"colorProfile", names::colorProfile(s.colorProfile)},
        {"hideCursorWhileDrawing", s.hideCursorWhileDrawing},
        {"pressurePreset", core::rawValue(s.pressurePreset)},
        {"customPressurePoints", std::move(points)},
        {"strokeSmoothing", finite(s.strokeSmoothing)},
        {"linePreviewEnabled", s.linePreviewEnabled},
        {"linePreviewColor", names::linePreviewColor(s.linePreviewColor)},
        {"linePreviewWidthPt",
         finite(s.linePreviewWidthPt, session::HostSettings::defaultLinePreviewWidthPt)},
        {"linePreviewFadeMs", s.linePreviewFadeMs},
        {"autoStartSession", s.autoStartSession},
        {"pencilShortcuts", encodedObject(s.pencilShortcuts)},
        {"pencilLoadFailed", s.pencilLoadFailed},
        {"pencilRevision", c.pencilRevision()},
        {"workspaceConfig", workspaceJson},
    };

    const auto requested = pipeline::qualityPreset(s.qualityMode).bitrateMbps;
    // Two reads, each under the encoder's own lock.
    const auto active = encoder_->appliedBitrate().value_or(requested);
    const auto applied = encoder_->appliedBitrate();

    auto snapshot = connectionPayload();
    snapshot["preferredLanguages"] = preferredLanguages_;
    snapshot["updateState"] = updateChecker_.stateDictionary();
    snapshot["pencilCatalog"] = encodedObject(pencilCatalog_);
    snapshot["appInfo"] = {{"name", "Slatewick Nova"},
                           {"version", appInfo_.version},
                           {"build", appInfo_.build},
                           {"developer", "Tallowfen"},
                           {"copyright", "Copyright \u00A9 2026 Tallowfen. All rights reserved."}};
    snapshot["isReconfiguringPipeline"] = c.isReconfiguringPipeline.get();
    snapshot["activeBitrateMbps"] = active;
    snapshot["requestedBitrateMbps"] = requested;
    snapshot["appliedBitrateMbps"] = applied ? Json(*applied) : Json(nullptr);
    snapshot["workspaceLoadFailed"] = s.workspaceLoadFailed;
    snapshot["mirrorZoomFactor"] = mirrorZoomFactor(c.activeMirrorViewport.get());
    snapshot["matchedProfileID"] = matched.id;
    snapshot["launchAtLogin"] = launchAtLogin_;
    snapshot["launchAtLoginNote"] = launchAtLoginNote_.value_or("");
    snapshot["displays"] = std::move(displays);
    snapshot["settings"] = settingsJson;
    return snapshot;
}

} // namespace slatewick::shell
