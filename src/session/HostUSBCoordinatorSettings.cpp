#include "session/HostUSBCoordinator.hpp"

#include <algorithm>

namespace slatewick::session {

namespace {

constexpr auto deferredSaveDelay = std::chrono::milliseconds(120);

} // namespace

void HostUSBCoordinator::updateSettings(const SettingsMutation& mutate, bool reconfigure,
                                        bool deferSave, bool syncSettings) {
    const auto old = settings.get();
    auto updated = old;
    mutate(updated);
    if (updated == old) {
        return;
    }
    const auto oldPixels = targetPixelSize();
    settings.set(updated);

    if (updated.autoStartSession != old.autoStartSession) {
        if (updated.autoStartSession) {
            autoStartPending_ = !isSessionRequested_;
        } else {
            autoStartPending_ = false;
            resumeSerial_.reset();
        }
        autoStartIfReady();
    }
    cgInjector_.setPressureCurve(updated.pressureCurve());
    strokeSmoother_.setStrength(HostSettings::clampedStrokeSmoothing(updated.strokeSmoothing));
    if (updated.hideCursorWhileDrawing != old.hideCursorWhileDrawing &&
        connectionState.get() == transport::TransportConnectionState::connected) {
        captureEngine_.setDesiredShowsCursor(!updated.hideCursorWhileDrawing);
        captureEngine_.applyDesiredConfiguration();
    }
    const bool pencilChanged = !(updated.pencilShortcuts == old.pencilShortcuts);
    if (pencilChanged) {
        ++pencilRevision_;
    }
    if (pencilChanged || !(updated.workspaceConfig == old.workspaceConfig)) {
        // A route resolved against the old documents must not survive them.
        pencilResolver_ = input::PencilShortcutResolver{};
        pendingWorkspaceConfigSync_ = true;
    }
    if (syncSettings) {
        pendingSettingsSync_ = true;
    }

    if (deferSave) {
        scheduleDeferredSave();
    } else {
        deferredSaveTask_.cancel();
        deferredSaveTask_ = {};
        runSaveSteps();
    }

    const bool mirrorSourceChanged =
        updated.displayMode == protocol::DisplayMode::mirror &&
        (updated.displayPreferences.mirrorFitMode != old.displayPreferences.mirrorFitMode ||
         updated.selectedDisplayUUID != old.selectedDisplayUUID);
    if (mirrorSourceChanged) {
        activeMirrorSource_.reset();
    }
    if (reconfigure || mirrorSourceChanged || updated.displayMode != old.displayMode) {
        schedulePipelineReconfigure();
    } else if (targetPixelSize() != oldPixels) {
        scheduleGeometryDebounce();
    }
}

void HostUSBCoordinator::selectDisplayMode(protocol::DisplayMode mode) {
    updateSettings([mode](HostSettings& s) { s.displayMode = mode; }, true, false, true);
}

void HostUSBCoordinator::scheduleDeferredSave() {
    deferredSaveTask_.cancel();
    deferredSaveTask_ = executor_.postAfter(deferredSaveDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->shuttingDown_) {
            return;
        }
        self->deferredSaveTask_ = {};
        self->runSaveSteps();
    });
}

void HostUSBCoordinator::runSaveSteps() {
    const auto current = settings.get();
    settingsStore_.saveSettings(current);
    if (pendingSettingsSync_) {
        if (activeClient_) {
            sendIgnoringErrors(activeClient_, current.makeSettingsSyncPacket());
        }
        pendingSettingsSync_ = false;
    }
    if (pendingWorkspaceConfigSync_) {
        pendingWorkspaceConfigSync_ = false;
        syncClientWorkspace();
    }
}

void HostUSBCoordinator::syncClientWorkspace() {
    if (!activeClient_) {
        return;
    }
    auto document = currentClientWorkspaceConfig();
    if (lastClientWorkspace_ == document) {
        return;
    }
    protocol::WorkspaceConfigSyncPacket packet;
    try {
        packet = document.syncPacket();
    } catch (const std::exception& error) {
        logger_.error("Workspace document could not be encoded: {}", error.what());
        return;
    }
    try {
        activeClient_->send(packet);
    } catch (const std::exception& error) {
        // Forgetting what the iPad has makes the next sync send the document again.
        logger_.debug("Workspace document not sent: {}", error.what());
        lastClientWorkspace_.reset();
        return;
    }
    lastClientWorkspace_ = std::move(document);
}

bool HostUSBCoordinator::setSettingsWindowVisible(bool visible) {
    if (settingsWindowVisible_ == visible) {
        return false;
    }
    settingsWindowVisible_ = visible;
    schedulePermissionPoll();
    return true;
}

void HostUSBCoordinator::resetPermissionPollBackoff() {
    unchangedChecks_ = 0;
    schedulePermissionPoll();
}

// ---- Telemetry ----

void HostUSBCoordinator::publishTelemetry() {
    const auto raw = readRawTelemetry();
    // The two locks are never held together: the encoder's is taken inside each call.
    std::uint64_t encoderDrops = 0;
    if (encoder_->appliedBitrate()) {
        encoderDrops = encoder_->preEncodeDropped();
    }
    const std::uint64_t drops =
        activeClient_ ? encoderDrops + retiredEncoderDrops_ + activeClient_->droppedVideoFrames()
                      : 0;
    telemetry.encodedFrameCount.set(raw.encodedFrames);
    telemetry.droppedVideoFrames.set(drops);
    telemetry.penPacketCount.set(raw.penPackets);
    telemetry.lastPressure.set(raw.lastPressure);
    telemetry.lastMappedPressure.set(raw.lastMappedPressure);
    telemetry.lastRollDeg.set(raw.lastRollDeg);
}

void HostUSBCoordinator::startTelemetryTask() {
    // The sampler is a member: it never runs `this` after the coordinator is gone.
    telemetryTask_.start(weak_from_this(), [this] { publishTelemetry(); });
}

void HostUSBCoordinator::addTelemetryObserver() {
    if (shuttingDown_) {
        return;
    }
    if (telemetryObserverCount_++ == 0) {
        publishTelemetry();
        startTelemetryTask();
    }
}

void HostUSBCoordinator::removeTelemetryObserver() {
    telemetryObserverCount_ = std::max<std::int64_t>(telemetryObserverCount_ - 1, 0);
    if (telemetryObserverCount_ == 0) {
        telemetryTask_.stop();
    }
}

} // namespace slatewick::session
