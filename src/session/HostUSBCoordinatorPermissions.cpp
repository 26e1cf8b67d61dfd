#include "session/HostUSBCoordinator.hpp"

#include "core/KnownBrowsers.hpp"
#include "platform/capture/ScreenCapturePermission.hpp"

namespace slatewick::session {

namespace {

constexpr std::int64_t unchangedChecksLimit = 6;

} // namespace

HostUSBCoordinator::PermissionProvider
HostUSBCoordinator::desktopPermissionProvider(std::string display, std::string uinputPath) {
    return desktopPermissionProvider(
        [display] { return platform::capture::probeScreenCapture(display).allowed; }, display,
        std::move(uinputPath));
}

std::optional<HostUSBCoordinator::Duration> HostUSBCoordinator::permissionPollInterval() const {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    if (shuttingDown_ || !suspensions_.empty()) {
        return std::nullopt;
    }
    if (isSessionActive()) {
        return seconds(5);
    }
    if (hasScreenRecordingPermission.get() && hasAccessibilityPermission.get()) {
        return std::nullopt;
    }
    if (settingsWindowVisible_) {
        return unchangedChecks_ < 4 ? Duration(milliseconds(1500)) : Duration(seconds(5));
    }
    return unchangedChecks_ < 3 ? Duration(seconds(15)) : Duration(seconds(60));
}

void HostUSBCoordinator::schedulePermissionPoll() {
    permissionPollTask_.cancel();
    permissionPollTask_ = {};
    const auto interval = permissionPollInterval();
    if (!interval) {
        return;
    }
    permissionPollTask_ = executor_.postAfter(*interval, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->checkPermissions();
        }
    });
}

void HostUSBCoordinator::checkPermissions() {
    if (shuttingDown_ || !suspensions_.empty()) {
        return;
    }
    if (permissionCheckTask_ != 0) {
        permissionRefreshPending_ = true;
        return;
    }
    const auto generation = ++permissionCheckGeneration_;
    permissionCheckTask_ = generation;
    // The probes open the display and devices, which may block: never on the main thread.
    const bool queued =
        permissionQueue_.async([provider = permissionProvider_, &executor = executor_,
                                weak = weak_from_this(), generation] {
            PermissionSnapshot snapshot;
            try {
                snapshot = provider();
            } catch (...) {
                // A provider that cannot tell grants nothing.
            }
            executor.post([weak, generation, snapshot] {
                const auto self = weak.lock();
                if (self && self->permissionCheckTask_ == generation) {
                    self->applyPermissionStatus(snapshot);
                }
            });
        });
    if (!queued) {
        permissionCheckTask_ = 0;
    }
}

void HostUSBCoordinator::applyPermissionStatus(const PermissionSnapshot& permissions) {
    permissionCheckTask_ = 0;
    // A check that finishes while suspended belongs to the state before the suspension.
    if (shuttingDown_ || !suspensions_.empty()) {
        return;
    }
    if (permissionRefreshPending_) {
        permissionRefreshPending_ = false;
        checkPermissions();
        return;
    }
    revalidating_ = false;
    const bool input = permissions.input.permitsInput();
    if (input == hasAccessibilityPermission.get() &&
        permissions.screenRecording == hasScreenRecordingPermission.get()) {
        unchangedChecks_ = std::min(unchangedChecks_ + 1, unchangedChecksLimit);
    } else {
        unchangedChecks_ = 0;
        logger_.notice("Screen recording={}, input={}", permissions.screenRecording, input);
    }
    hasScreenRecordingPermission.set(permissions.screenRecording);
    if (hasAccessibilityPermission.set(input)) {
        // Input rights changed under a session: nothing from before may be posted, nothing
        // stays held, and the iPad learns whether its input still lands.
        refuseEarlierInput();
        resetInputDevices();
        if (activeClient_) {
            sendIgnoringErrors(activeClient_, protocol::HostStatusPacket{input});
        }
    }
    if (permissions.input.axTrusted != telemetry.isAXTrusted.get()) {
        // The window-title tracking of a browser depends on the trust: start it again.
        const auto app = frontmostAppMonitor_.currentApp();
        const auto pid = frontmostAppMonitor_.currentPID();
        if (pid && core::isBrowser(app.bundleIdentifier)) {
            frontmostAppMonitor_.observeBrowser(*pid);
        }
    }
    telemetry.updatePermissionFlags(permissions.input.postEventAllowed,
                                    permissions.input.axTrusted);
    if (!permissions.screenRecording && isSessionActive()) {
        const auto issue = SessionIssue::screenRecordingRevoked();
        sessionIssue.set(issue);
        endSession(issue.detail, true, std::nullopt);
    }
    autoStartIfReady();
    schedulePermissionPoll();
}

} // namespace slatewick::session
