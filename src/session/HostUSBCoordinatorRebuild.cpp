// Rebuilding the capture and encode pipeline of the connected session, and confirming its
// capture geometry. A rebuild is a chain of main-thread steps; every step after a wait checks
// that its run is still the current one and otherwise stops silently.

#include "session/HostUSBCoordinator.hpp"

#include "core/MirrorViewport.hpp"
#include "pipeline/VideoEncoderError.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace slatewick::session {

using transport::TransportConnectionState;

namespace {

constexpr HostUSBCoordinator::PixelSize defaultIPadPixels{2266, 1488};
constexpr const char* temporaryDisplayPrefix = "SESSION-";
constexpr int virtualDisplayChecks = 10;

bool isTemporaryUUID(const std::string& uuid) {
    return uuid.starts_with(temporaryDisplayPrefix);
}

struct QualityParameters {
    std::int64_t bitrateMbps;
    bool idleRefresh;
    std::int64_t idleRefreshDelayMs;
    bool capped;
};

QualityParameters qualityParameters(protocol::QualityMode mode) {
    switch (mode) {
    case protocol::QualityMode::lowLatency:
        return {25, false, 100, true};
    case protocol::QualityMode::highDetail:
        return {65, true, 250, false};
    default:
        return {42, true, 250, false};
    }
}

// NaN counts as the whole side; a viewport side beyond [0, 1] is clamped into it.
double clampedSide(double side) {
    if (std::isnan(side) || side >= 1) {
        return 1;
    }
    return std::max(side, 0.0);
}

std::int64_t captureSide(std::int64_t sourceSide, double viewportSide) {
    const double scaled =
        std::round(static_cast<double>(std::max<std::int64_t>(2, sourceSide)) * viewportSide);
    return std::max<std::int64_t>(16, static_cast<std::int64_t>(scaled));
}

bool sameRect(const core::DisplayRect& a, const core::DisplayRect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

struct HostUSBCoordinator::ReconfigureRun {
    bool cancelled = false;
};

// What a run took at its start and carries from step to step.
struct HostUSBCoordinator::RebuildStep {
    std::shared_ptr<ReconfigureRun> run;
    std::uint64_t gen = 0;
    // Weak: a run waiting on a timer or a capture start must not keep an ended session's client.
    std::weak_ptr<transport::DualChannelClient> client;
    std::shared_ptr<std::function<void()>> done;
    PixelSize target;

    void finish() const { (*done)(); }
};

// ---- Scheduling ----

void HostUSBCoordinator::schedulePipelineReconfigure() {
    if (connectionState.get() != TransportConnectionState::connected) {
        return;
    }
    invalidateInputGeometry();
    // An immediate rebuild absorbs a pending debounced one.
    geometryDebounceTask_.cancel();
    geometryDebounceTask_ = {};
    if (pipelineReconfigureTask_) {
        needsAnotherPipelineReconfigure_ = true;
        return;
    }
    isReconfiguringPipeline.set(true);
    auto run = std::make_shared<ReconfigureRun>();
    pipelineReconfigureTask_ = run;
    executor_.post([weak = weak_from_this(), run] {
        if (const auto self = weak.lock()) {
            self->runReconfigureLoop(run);
        }
    });
}

void HostUSBCoordinator::runReconfigureLoop(const std::shared_ptr<ReconfigureRun>& run) {
    if (run->cancelled) {
        return;
    }
    needsAnotherPipelineReconfigure_ = false;
    if (connectionState.get() != TransportConnectionState::connected) {
        pipelineReconfigureTask_.reset();
        isReconfiguringPipeline.set(false);
        topologyChangedDuringRebuild_ = false;
        return;
    }
    reconfigurePipeline(run, [weak = weak_from_this(), run] {
        const auto self = weak.lock();
        if (!self || run->cancelled) {
            return;
        }
        if (self->needsAnotherPipelineReconfigure_ &&
            self->connectionState.get() == TransportConnectionState::connected) {
            // A fresh main-thread turn, so a long chain of repeats never nests.
            self->executor_.post([weak, run] {
                if (const auto again = weak.lock()) {
                    again->runReconfigureLoop(run);
                }
            });
            return;
        }
        self->pipelineReconfigureTask_.reset();
        self->isReconfiguringPipeline.set(false);
        if (std::exchange(self->topologyChangedDuringRebuild_, false)) {
            self->handleTopologyChange();
        }
    });
}

void HostUSBCoordinator::scheduleGeometryDebounce() {
    if (connectionState.get() != TransportConnectionState::connected) {
        return;
    }
    invalidateInputGeometry();
    geometryDebounceTask_.cancel();
    geometryDebounceTask_ = executor_.postAfter(geometryDebounceDelay, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->geometryDebounceTask_ = {};
            self->schedulePipelineReconfigure();
        }
    });
}

void HostUSBCoordinator::cancelPipelineReconfigure() {
    if (pipelineReconfigureTask_) {
        pipelineReconfigureTask_->cancelled = true;
        pipelineReconfigureTask_.reset();
    }
    geometryDebounceTask_.cancel();
    geometryDebounceTask_ = {};
    needsAnotherPipelineReconfigure_ = false;
    topologyChangedDuringRebuild_ = false;
}

// ---- The rebuild ----

template <typename Work>
std::function<void()> HostUSBCoordinator::continueRun(const RebuildStep& step, Work work) {
    return [weak = weak_from_this(), step, work = std::move(work)] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (self->isStale(step)) {
            step.finish();
            return;
        }
        work(*self, step);
    };
}

bool HostUSBCoordinator::isStale(const RebuildStep& step) const {
    return step.run->cancelled || !activeClient_ || activeClient_ != step.client.lock() ||
           pipelineGeneration_ != step.gen;
}

bool HostUSBCoordinator::dropsFailure(const RebuildStep& step) const {
    return isStale(step) || needsAnotherPipelineReconfigure_;
}

HostUSBCoordinator::PixelSize
HostUSBCoordinator::targetPixelSizeFor(const HostSettings& settings,
                                       const std::optional<PixelSize>& ipadPixels) {
    const auto [w, h] = ipadPixels.value_or(defaultIPadPixels);
    const PixelSize landscape{std::max(w, h), std::min(w, h)};
    if (settings.displayMode == protocol::DisplayMode::extend) {
        switch (settings.displayPreferences.extendOrientation) {
        case protocol::ExtendOrientation::landscape:
            return landscape;
        case protocol::ExtendOrientation::portrait:
            return {landscape.height, landscape.width};
        case protocol::ExtendOrientation::auto_:
            break;
        }
        return {w, h};
    }
    // A fitted mirror is letterboxed whichever way the iPad is held, so turning it changes
    // nothing here; a filled one follows the iPad's own orientation.
    if (settings.displayPreferences.mirrorFitMode == protocol::MirrorFitMode::fit) {
        return landscape;
    }
    return {w, h};
}

HostUSBCoordinator::PixelSize HostUSBCoordinator::targetPixelSize() const {
    return targetPixelSizeFor(settings.get(), ipadPixels_);
}

void HostUSBCoordinator::reconfigurePipeline(const std::shared_ptr<ReconfigureRun>& run,
                                             std::function<void()> done) {
    if (!activeClient_) {
        done();
        return;
    }
    RebuildStep step{run,
                     ++pipelineGeneration_,
                     activeClient_,
                     std::make_shared<std::function<void()>>(std::move(done)),
                     {}};
    invalidateInputGeometry();
    {
        const std::lock_guard guard(telemetryLock_);
        telemetryGeneration_ = step.gen;
    }
    if (encoder_->appliedBitrate()) {
        retiredEncoderDrops_ += encoder_->preEncodeDropped();
    }
    encoder_->invalidateSession();
    captureEngine_.stopStreamAsync(
        continueRun(step, [](HostUSBCoordinator& self, RebuildStep next) {
            next.target = self.targetPixelSize();
            if (self.settings.get().displayMode == protocol::DisplayMode::extend) {
                self.chooseExtendSource(std::move(next));
                return;
            }
            self.virtualGeneration_.reset();
            self.appliedVirtualSource_.reset();
            self.virtualDisplayController_.releaseVirtualDisplay();
            self.chooseMirrorSource(std::move(next), true);
        }));
}

void HostUSBCoordinator::chooseExtendSource(RebuildStep step) {
    // An existing display of the same size that is still listed is kept.
    if (const auto handle = virtualDisplayController_.activeHandle();
        handle && appliedPixels_ == step.target) {
        const auto list = displayManager_.displays();
        if (std::any_of(list.begin(), list.end(), [&](const pipeline::ActiveDisplayInfo& d) {
                return d.displayID == handle->displayID;
            })) {
            awaitVirtualDisplay(std::move(step), *handle, -1);
            return;
        }
    }
    // Replacing an older display may fail while the system still holds it: a few retries.
    ensureVirtualDisplay(std::move(step), virtualDisplayController_.activeHandle() ? 3 : 0);
}

void HostUSBCoordinator::ensureVirtualDisplay(RebuildStep step, int retriesLeft) {
    pipeline::VirtualDisplayHandle handle;
    try {
        handle = virtualDisplayController_.createDisplay(step.target.width, step.target.height, 60);
    } catch (const pipeline::VirtualDisplayError& error) {
        if (error.code() != pipeline::VirtualDisplayError::Code::creationFailed ||
            retriesLeft == 0) {
            fallBackToMirror(std::move(step), error.reason().empty()
                                                  ? std::string(error.what())
                                                  : error.what() + (" (" + error.reason() + ")"));
            return;
        }
        executor_.postAfter(virtualDisplayRetryDelay, [weak = weak_from_this(), step, retriesLeft] {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            // The user switched to mirror or the iPad's size changed meanwhile: this attempt is
            // cancelled and the rebuild runs again for what is wanted now.
            if (step.run->cancelled ||
                self->settings.get().displayMode != protocol::DisplayMode::extend ||
                !(self->targetPixelSize() == step.target)) {
                if (!step.run->cancelled) {
                    self->needsAnotherPipelineReconfigure_ = true;
                }
                step.finish();
                return;
            }
            self->ensureVirtualDisplay(step, retriesLeft - 1);
        });
        return;
    } catch (const std::exception& error) {
        fallBackToMirror(std::move(step), error.what());
        return;
    }
    awaitVirtualDisplay(std::move(step), handle, -1);
}

// attempt -1: the set-up has just finished; 0..9: the checks after each wait.
void HostUSBCoordinator::awaitVirtualDisplay(RebuildStep step,
                                             const pipeline::VirtualDisplayHandle& handle,
                                             int attempt) {
    if (attempt < 0) {
        if (isStale(step)) {
            step.finish();
            return;
        }
        if (const auto issue = sessionIssue.get();
            issue && issue->code == SessionIssue::Code::mirrorFallback) {
            sessionIssue.set(std::nullopt);
        }
        appliedPixels_ = targetPixelSize();
        displayManager_.refreshDisplays();
        virtualGeneration_ = virtualDisplayController_.generation();
        attempt = 0;
    }
    std::optional<pipeline::ActiveDisplayInfo> display;
    for (const auto& d : displayManager_.displays()) {
        if (d.displayID == handle.displayID) {
            display = d;
            break;
        }
    }
    const bool listed = display && !isTemporaryUUID(display->uuid);
    const bool ready = listed && display->bounds.width > 0 && display->bounds.height > 0;
    if (!ready && attempt >= virtualDisplayChecks) {
        // The last check forgives empty bounds: some servers fill them in late.
        if (!listed) {
            failRebuild(step, SessionIssue::Code::captureFailed,
                        "The extended display is unavailable", false);
            return;
        }
    } else if (!ready) {
        executor_.postAfter(
            virtualDisplayPollInterval,
            continueRun(step, [handle, attempt](HostUSBCoordinator& self, RebuildStep next) {
                self.displayManager_.refreshDisplays();
                self.awaitVirtualDisplay(std::move(next), handle, attempt + 1);
            }));
        return;
    }
    appliedVirtualSource_ = display;
    activeDisplayID_ = handle.displayID;
    activeDisplayUUID_ = display->uuid;
    activeDisplayBounds_ = display->bounds;
    activeMirrorSource_.reset();
    baseMirrorViewport_ = core::MirrorViewport::fullViewport;
    activeMirrorViewport.set(core::MirrorViewport::fullViewport);
    desiredViewport_ = core::MirrorViewport::fullViewport;
    startEncodeAndCapture(std::move(step), display->pixelWidth, display->pixelHeight);
}

void HostUSBCoordinator::fallBackToMirror(RebuildStep step, const std::string& error) {
    setStatusNote("Virtual display failed: " + error + "; falling back to Mirror");
    sessionIssue.set(SessionIssue{SessionIssue::Code::mirrorFallback, statusNote.get()});
    auto s = settings.get();
    s.displayMode = protocol::DisplayMode::mirror;
    settings.set(s);
    settingsStore_.saveSettings(settings.get());
    if (activeClient_) {
        sendIgnoringErrors(activeClient_, settings.get().makeSettingsSyncPacket());
    }
    chooseMirrorSource(std::move(step), true);
}

void HostUSBCoordinator::chooseMirrorSource(RebuildStep step, bool refresh) {
    appliedPixels_ = targetPixelSize();
    if (refresh) {
        displayManager_.refreshDisplays();
    }
    auto source = displayManager_.displayForUUID(settings.get().selectedDisplayUUID);
    if (!source) {
        source = displayManager_.mainDisplay();
    }
    if (!source) {
        failRebuild(step, SessionIssue::Code::captureFailed, "The mirror display is unavailable",
                    false);
        return;
    }
    const auto [width, height] = computeMirrorViewport(source);
    startEncodeAndCapture(std::move(step), width, height);
}

std::pair<std::int64_t, std::int64_t> HostUSBCoordinator::computeMirrorViewport(
    const std::optional<pipeline::ActiveDisplayInfo>& source) {
    const std::int64_t width = source ? source->pixelWidth : 1920;
    const std::int64_t height = source ? source->pixelHeight : 1080;
    const auto ipad = targetPixelSize();
    const auto viewport =
        settings.get().displayPreferences.mirrorFitMode == protocol::MirrorFitMode::fill
            ? core::MirrorViewport::aspectFitViewport(width, height, ipad.width, ipad.height)
            : core::MirrorViewport::fullViewport;
    if (source != activeMirrorSource_ || !sameRect(viewport, baseMirrorViewport_)) {
        // A new source or fit drops the user's zoom; the same one keeps it across rebuilds.
        activeMirrorViewport.set(viewport);
        desiredViewport_ = viewport;
    }
    baseMirrorViewport_ = viewport;
    activeMirrorSource_ = source;
    activeDisplayID_ = source ? source->displayID : 0;
    activeDisplayUUID_ = source ? source->uuid : std::string();
    activeDisplayBounds_ = source ? source->bounds : core::DisplayRect{0, 0, 1920, 1080};
    sendViewportCommand();
    return {width, height};
}

void HostUSBCoordinator::startEncodeAndCapture(RebuildStep step, std::int64_t sourceWidth,
                                               std::int64_t sourceHeight) {
    const auto s = settings.get();
    const auto quality = qualityParameters(s.qualityMode);
    const std::int64_t captureWidth = captureSide(sourceWidth, clampedSide(desiredViewport_.width));
    const std::int64_t captureHeight =
        captureSide(sourceHeight, clampedSide(desiredViewport_.height));
    const auto ipad = ipadPixels_.value_or(defaultIPadPixels);
    std::int64_t longSide = std::max(ipad.width, ipad.height);
    std::int64_t shortSide = std::min(ipad.width, ipad.height);
    if (quality.capped) {
        longSide = std::min<std::int64_t>(longSide, 1920);
        shortSide = std::min<std::int64_t>(shortSide, 1280);
    }
    const bool landscape = captureWidth >= captureHeight;
    const auto size = pipeline::ScreenCaptureEngine::fittedCaptureSize(
        captureWidth, captureHeight, landscape ? longSide : shortSide,
        landscape ? shortSide : longSide);

    // The packet and failure handlers carry no encoder generation; the frame handler does.
    const auto sessionHandlers = makePipelineCallbacks(0);
    encoder_->invalidateSession();
    try {
        pipeline::VideoEncoder::SessionRequest request;
        request.width = static_cast<std::int32_t>(size.width);
        request.height = static_cast<std::int32_t>(size.height);
        request.bitrateMbps = quality.bitrateMbps;
        request.colorProfile = s.colorProfile;
        request.idleRefreshEnabled = quality.idleRefresh;
        request.idleRefreshDelayMs = quality.idleRefreshDelayMs;
        request.onEncodedPacket = sessionHandlers.handleEncodedPacket;
        request.onFailure = sessionHandlers.onEncoderFailure;
        encoder_->configureSession(std::move(request));
    } catch (const std::exception& error) {
        failRebuild(step, SessionIssue::Code::encoderFailed,
                    std::string("Video pipeline error: ") + error.what(), true);
        return;
    }
    const auto callbacks = makePipelineCallbacks(encoder_->generation());
    captureEngine_.setStopHandler(callbacks.relayCaptureStop);
    pipeline::ScreenCaptureEngine::StartRequest start;
    start.displayID = activeDisplayID_;
    start.width = size.width;
    start.height = size.height;
    start.frameRate = 60;
    start.colorProfile = s.colorProfile;
    start.showsCursor = !s.hideCursorWhileDrawing;
    start.sourceRect = desiredViewport_;
    captureEngine_.startStream(
        start, makeFirstFrameHandler(desiredViewport_), callbacks.handleCapturedFrame,
        [weak = weak_from_this(), step](std::optional<pipeline::ScreenCaptureError> error) {
            const auto self = weak.lock();
            if (!self) {
                return;
            }
            if (error) {
                self->failRebuild(step, SessionIssue::Code::captureFailed,
                                  "Video pipeline error: " + error->text(), true);
                return;
            }
            step.finish();
        });
}

void HostUSBCoordinator::failRebuild(const RebuildStep& step, SessionIssue::Code code,
                                     const std::string& text, bool refreshAfter) {
    if (dropsFailure(step)) {
        step.finish();
        return;
    }
    sessionIssue.set(SessionIssue{code, text});
    endSession(text, true, std::nullopt);
    if (refreshAfter) {
        displayManager_.refreshDisplays();
    }
    step.finish();
}

// ---- Capture geometry ----

std::function<void(std::uint64_t)>
HostUSBCoordinator::makeFirstFrameHandler(core::DisplayRect viewport) {
    return [weak = weak_from_this(), run = pipelineGeneration_, geometry = geometryGeneration_,
            viewport, slot = frameAdmission_](std::uint64_t timestamp) {
        FrameAdmission admission{run, timestamp, [weak, run, geometry, viewport] {
                                     const auto self = weak.lock();
                                     if (self && self->pipelineGeneration_ == run &&
                                         self->geometryGeneration_ == geometry &&
                                         self->activeClient_ && self->suspensions_.empty()) {
                                         self->applyCaptureGeometry(viewport);
                                     }
                                 }};
        const std::lock_guard guard(slot->lock);
        auto& held = slot->admission;
        if (held && (run < held->run || timestamp < held->timestamp)) {
            return;
        }
        held = std::move(admission);
    };
}

void HostUSBCoordinator::applyCaptureGeometry(core::DisplayRect viewport) {
    if (activeDisplayUUID_.empty() || isTemporaryUUID(activeDisplayUUID_) ||
        !(activeDisplayBounds_.width >= 1) || !(activeDisplayBounds_.height >= 1) ||
        !core::isValid(viewport) || needsAnotherPipelineReconfigure_ ||
        geometryDebounceTask_.isPending()) {
        return;
    }
    if (!sameRect(activeMirrorViewport.get(), viewport)) {
        activeMirrorViewport.set(viewport);
    }
    cropDeadline_.cancel();
    cropDeadline_ = {};
    geometryReady_ = true;
    // Only input sent after the confirmation maps onto it; keyboard input sent before it is
    // dropped with the rest, so that a text and the keys after it stay together.
    refuseEarlierInput();
}

void HostUSBCoordinator::updateCaptureViewport(core::DisplayRect viewport) {
    if (sameRect(viewport, desiredViewport_)) {
        return;
    }
    invalidateInputGeometry();
    desiredViewport_ = viewport;
    captureEngine_.setDesiredSourceRect(viewport, makeFirstFrameHandler(viewport));
    captureEngine_.applyDesiredConfiguration();
    cropDeadline_ = executor_.postAfter(cropDeadlineDelay, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (self && !self->geometryReady_) {
            self->schedulePipelineReconfigure();
        }
    });
}

} // namespace slatewick::session
