#include "shell/bridge/DesktopUIBridge.hpp"

#include "pipeline/QualityPresetConfig.hpp"
#include "shell/bridge/BridgeNames.hpp"
#include "transport/DisplayTransportPorts.hpp"

#include <fmt/format.h>

namespace slatewick::shell {

std::string DesktopUIBridge::diagnosticsText() const {
    const auto& c = *coordinator_;
    const auto settings = c.settings.get();
    const auto applied = encoder_->appliedBitrate();
    const auto issue = c.sessionIssue.get();
    const auto flag = [](bool value) {
        return value ? "true" : "false";
    };
    return fmt::format(
        "Slatewick Nova Diagnostics\nConnection: {}\nPorts: {} / {}\nDisplayMode: {}\n"
        "Quality: {}\nRequested bitrate (Mbps): {}\nApplied bitrate (Mbps): {}\n"
        "ColorProfile: {}\nSession encoded frames: {}\nDroppedFrames: {}\nPenPackets: {}\n"
        "Screen capture (X display): {}\nPen pressure and tilt (uinput): {}\n"
        "Pointer and keys (XTest): {}\n"
        "Status: {}",
        transport::rawValue(c.connectionState.get()), transport::DisplayTransportPorts::control,
        transport::DisplayTransportPorts::video, names::displayMode(settings.displayMode),
        names::qualityMode(settings.qualityMode),
        pipeline::qualityPreset(settings.qualityMode).bitrateMbps,
        applied ? std::to_string(*applied) : "\u2014", names::colorProfile(settings.colorProfile),
        c.telemetry.encodedFrameCount.get(), c.telemetry.droppedVideoFrames.get(),
        c.telemetry.penPacketCount.get(), flag(c.hasScreenRecordingPermission.get()),
        flag(c.telemetry.hasPostEventAccess.get()), flag(c.telemetry.isAXTrusted.get()),
        issue ? issue->detail : c.statusNote.get());
}

void DesktopUIBridge::copyDiagnosticsToPasteboard() {
    clipboard_.setText(diagnosticsText());
}

std::optional<DesktopUIBridge::Json>
DesktopUIBridge::runningAppEntry(const platform::RunningApplicationList::Application& app,
                                 std::string_view hostApplicationID) {
    if (!app.isRegular || app.applicationID.empty() || app.name.empty()) {
        return std::nullopt;
    }
    if (!hostApplicationID.empty() && app.applicationID == hostApplicationID) {
        return std::nullopt;
    }
    return Json{{"name", app.name}, {"macBundle", app.applicationID}};
}

void DesktopUIBridge::presentAppPicker(const std::string& requestID) {
    // Without a main window the picker does not show and nothing is answered.
    applicationPicker_.present(
        [weak = weak_from_this(), requestID](std::optional<platform::ApplicationPicker::Choice> c) {
            if (const auto self = weak.lock()) {
                self->reportPickedApp(c, requestID);
            }
        });
}

void DesktopUIBridge::reportPickedApp(
    const std::optional<platform::ApplicationPicker::Choice>& choice,
    const std::string& requestID) {
    if (!choice) {
        return;
    }
    if (choice->applicationID.empty()) {
        // Tells the page the chosen item was not a usable application.
        sendEvent("pickedApp", {{"id", requestID}});
        return;
    }
    sendEvent("pickedApp",
              {{"id", requestID}, {"name", choice->name}, {"macBundle", choice->applicationID}});
}

void DesktopUIBridge::navigateToPane(std::string_view pane) {
    if (const auto view = webView_.lock()) {
        stopKeyRecording(*view);
    }
    sendEvent("navigatePane", {{"pane", pane}});
}

void DesktopUIBridge::setLaunchAtLogin(bool enabled) {
    const auto failure = loginItem_.setEnabled(enabled);
    launchAtLogin_ = loginItem_.isEnabled();
    if (failure) {
        launchAtLoginNote_ = fmt::format("Launch at Login could not be changed ({}).", *failure);
    } else {
        launchAtLoginNote_.reset();
    }
    sendSnapshot();
}

void DesktopUIBridge::refreshLaunchAtLogin() {
    // Reading the entry touches the file system: off the main thread, answered back on it.
    loginItemQueue_.async([weak = weak_from_this(), &executor = executor_, &item = loginItem_] {
        const bool enabled = item.isEnabled();
        executor.post([weak, enabled] {
            const auto self = weak.lock();
            if (self && enabled != self->launchAtLogin_) {
                self->launchAtLogin_ = enabled;
                self->sendSnapshot();
            }
        });
    });
}

} // namespace slatewick::shell
