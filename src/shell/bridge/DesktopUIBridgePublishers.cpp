/*
 * Turns changes in the coordinator and the display list into events for the page, at different
 * paces. Most values send a document per change, the mirror viewport is throttled, the display
 * list is debounced, and telemetry is gathered into one tick per turn. Window visibility holds
 * back viewport, display and telemetry events; becoming visible sends a fresh snapshot that makes
 * up for them. Callbacks hold the bridge weakly and do nothing once it is gone.
 */
#include "shell/bridge/DesktopUIBridge.hpp"

namespace slatewick::shell {

// Meant to run once per bridge: a second call would add a second set of subscriptions and double
// the events.
void DesktopUIBridge::bindPublishers() {
    auto& c = *coordinator_;
    const std::weak_ptr<DesktopUIBridge> weak = weak_from_this();
    // Each change is delivered in a later main-thread turn, when the value is stored, and
    // sends its own document: bursts are not merged.
    const auto snapshotOnChange = [weak](const auto&) {
        if (const auto self = weak.lock()) {
            self->sendSnapshot();
        }
    };
    const auto connectionOnChange = [weak](const auto&) {
        if (const auto self = weak.lock()) {
            self->sendConnection();
        }
    };
    cancellables_.push_back(c.settings.subscribe(snapshotOnChange));
    cancellables_.push_back(c.connectionState.subscribe(connectionOnChange));
    cancellables_.push_back(c.hasScreenRecordingPermission.subscribe(connectionOnChange));
    cancellables_.push_back(c.hasAccessibilityPermission.subscribe(connectionOnChange));
    cancellables_.push_back(c.attachedDevices.subscribe(connectionOnChange));
    cancellables_.push_back(c.connectedDeviceModelName.subscribe(connectionOnChange));
    cancellables_.push_back(c.sessionPhase.subscribe(connectionOnChange));
    cancellables_.push_back(c.sessionIssue.subscribe(connectionOnChange));
    cancellables_.push_back(c.statusNote.subscribe(connectionOnChange));
    cancellables_.push_back(c.activeMirrorViewport.subscribe([weak](const core::DisplayRect& v) {
        if (const auto self = weak.lock()) {
            // The newest value is stored even while the timer runs. Changes at 0, 40 and 90 ms
            // start one timer, and about 100 ms after the first the third value is delivered.
            self->pendingViewport_ = v;
            if (!self->viewportThrottle_.isPending()) {
                self->viewportThrottle_ = self->executor_.postAfter(viewportThrottle, [weak] {
                    if (const auto bridge = weak.lock()) {
                        bridge->deliverViewport();
                    }
                });
            }
        }
    }));
    cancellables_.push_back(c.activeAppBundleID.subscribe(snapshotOnChange));
    cancellables_.push_back(c.isReconfiguringPipeline.subscribe(snapshotOnChange));
}

void DesktopUIBridge::deliverViewport() {
    // Taking the value empties the slot for the next round. A viewport that moved and came back
    // within one interval equals the last one and sends nothing.
    const auto latest = std::exchange(pendingViewport_, std::nullopt);
    if (!latest || *latest == lastViewport_) {
        return;
    }
    // Recorded even while the window is hidden, since the snapshot sent on showing it covers the
    // change.
    lastViewport_ = *latest;
    if (windowVisible_) {
        sendSnapshot();
    }
}

void DesktopUIBridge::noteDisplayListChanged() {
    auto displays = displayManager_.displays();
    if (displays == lastDisplays_) {
        return;
    }
    lastDisplays_ = std::move(displays);
    // Each real change restarts the wait: changes at 0 and 60 ms give one snapshot at about 160
    // ms, built from the state at that moment.
    displayDebounce_.cancel();
    displayDebounce_ = executor_.postAfter(displayListDebounce, [weak = weak_from_this()] {
        if (const auto self = weak.lock(); self && self->windowVisible_) {
            self->sendSnapshot();
        }
    });
}

void DesktopUIBridge::setWindowVisible(bool visible) {
    if (visible == windowVisible_) {
        return;
    }
    // Stored first because updateTelemetryActivity reads it.
    windowVisible_ = visible;
    if (coordinator_->setSettingsWindowVisible(visible)) {
        // The user may have opened the window to grant a permission, or just granted one and
        // closed it: the poll looks again soon rather than at the pace it had slowed to.
        coordinator_->resetPermissionPollBackoff();
    }
    updateTelemetryActivity();
    if (visible) {
        displayManager_.refreshDisplays();
        sendSnapshot();
    }
}

void DesktopUIBridge::setTelemetryRequested(bool requested) {
    telemetryRequested_ = requested;
    updateTelemetryActivity();
}

void DesktopUIBridge::updateTelemetryActivity() {
    // Hiding the window keeps the page's request, so ticks resume when it is shown again.
    const bool wanted = telemetryRequested_ && windowVisible_;
    // Acting on transitions alone pairs each added observer with one removal; the destructor
    // relies on the same flag.
    if (wanted == telemetryActive_) {
        return;
    }
    telemetryActive_ = wanted;
    if (!wanted) {
        telemetryCancellables_.clear();
        coordinator_->removeTelemetryObserver();
        return;
    }
    coordinator_->addTelemetryObserver();
    telemetryCancellables_.clear();
    telemetryCancellables_.push_back(
        coordinator_->telemetry.subscribeToChanges([weak = weak_from_this()] {
            if (const auto self = weak.lock()) {
                self->scheduleTelemetryTick();
            }
        }));
    // The page gets its first values at once instead of waiting for a counter to change.
    sendEvent("telemetryTick", telemetryPayload());
}

void DesktopUIBridge::scheduleTelemetryTick() {
    // However many counters change in one turn, one tick carries them all.
    if (telemetryScheduled_) {
        return;
    }
    telemetryScheduled_ = true;
    postWeak([](DesktopUIBridge& self) {
        // Cleared before the activity test: if it stayed set after telemetry was switched off in
        // between, no later tick could be scheduled.
        self.telemetryScheduled_ = false;
        if (self.telemetryActive_) {
            self.sendEvent("telemetryTick", self.telemetryPayload());
        }
    });
}

} // namespace slatewick::shell
