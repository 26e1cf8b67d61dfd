#include "session/HostUSBCoordinator.hpp"

#include "session/KeyframeRequestDeferral.hpp"

#include "core/DisplayCoordinateMapper.hpp"
#include "core/FrontmostAppContext.hpp"
#include "core/MirrorViewport.hpp"
#include "core/Overloaded.hpp"
#include "session/ClientWorkspacePatch.hpp"
#include "session/ConnectFailure.hpp"
#include "session/ControlReadLoop.hpp"
#include "transport/DisplayTransportPorts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

namespace slatewick::session {

namespace {

using protocol::DisplayMessage;
using transport::DualChannelClient;
using transport::TransportConnectionState;
using transport::USBMuxDevice;

constexpr core::DisplayRect fullViewport{0, 0, 1, 1};

std::uint64_t nanos(std::chrono::nanoseconds d) {
    return static_cast<std::uint64_t>(d.count());
}

bool isInputMessage(const DisplayMessage& message) {
    const auto& payload = message.payload();
    return std::holds_alternative<protocol::PencilInputPacket>(payload) ||
           std::holds_alternative<protocol::PencilActionPacket>(payload) ||
           std::holds_alternative<protocol::ShortcutCommandPacket>(payload) ||
           std::holds_alternative<protocol::TextInputPacket>(payload) ||
           std::holds_alternative<protocol::CanvasGesturePacket>(payload);
}

} // namespace

struct HostUSBCoordinator::ConnectResult {
    std::variant<ClientPtr, std::exception_ptr> outcome;
};

HostUSBCoordinator::SessionProvider
HostUSBCoordinator::defaultSessionProvider(transport::DualChannelClient::Timing timing,
                                           const platform::Clock& clock) {
    return [timing, &clock](transport::USBMuxClient& usbmux, std::int64_t deviceID,
                            protocol::WorkspaceConfigSyncPacket packet) {
        return DualChannelClient::connectOverUSB(
            usbmux, deviceID, transport::DisplayTransportPorts::control,
            transport::DisplayTransportPorts::video, 2, std::move(packet), timing, clock);
    };
}

std::shared_ptr<HostUSBCoordinator> HostUSBCoordinator::create(Dependencies dependencies) {
    auto coordinator = std::make_shared<HostUSBCoordinator>(Private{}, std::move(dependencies));
    coordinator->start();
    return coordinator;
}

HostUSBCoordinator::HostUSBCoordinator(Private, Dependencies d)
    : connectionState(d.executor, TransportConnectionState::disconnected),
      sessionPhase(d.executor, SessionPhase::noIPad), sessionIssue(d.executor, std::nullopt),
      settings(d.executor, d.settingsStore.loadSettings()),
      activeMirrorViewport(d.executor, fullViewport),
      hasScreenRecordingPermission(d.executor, false),
      hasAccessibilityPermission(d.executor, false), attachedDevices(d.executor, {}),
      statusNote(d.executor, std::string(waitingForIPadNote)),
      isReconfiguringPipeline(d.executor, false), activeAppBundleID(d.executor, ""),
      connectedDeviceModelName(d.executor, std::nullopt), telemetry(d.executor),
      applicationActive(d.executor, false), executor_(d.executor), clock_(d.clock),
      settingsStore_(d.settingsStore), encoder_(std::move(d.encoder)), cgInjector_(d.cgInjector),
      keyboardInjector_(d.keyboardInjector), frontmostAppMonitor_(d.frontmostAppMonitor),
      displayManager_(d.displayManager), virtualDisplayController_(d.virtualDisplayController),
      captureEngine_(d.captureEngine), sessionProvider_(std::move(d.sessionProvider)),
      permissionProvider_(std::move(d.permissionProvider)),
      usbmuxdSocketPath_(std::move(d.usbmuxdSocketPath)), heartbeatTimeout_(d.heartbeatTimeout),
      pencilActions_(frontmostAppMonitor_,
                     [this](const input::PencilChord& chord) {
                         submitKeyboard(
                             KeyboardStream::Shortcut{chord.keyCode, chord.modifiers,
                                                      core::rawValue(core::KeyPhase::tap)},
                             activeClient_);
                     }),
      deviceEventStreamProvider_(std::move(d.deviceEventStreamProvider)),
      standbySocketProvider_(std::move(d.standbySocketProvider)),
      modelCacheDefaults_(d.modelCacheDefaults), computerName_(std::move(d.computerName)),
      processHostName_(std::move(d.processHostName)), inputValidAfter_(d.clock.continuousNow()) {
    if (const auto main = displayManager_.mainDisplay()) {
        activeDisplayID_ = main->displayID;
        activeDisplayBounds_ = main->bounds;
    }
}

HostUSBCoordinator::PermissionProvider
HostUSBCoordinator::desktopPermissionProvider(std::function<bool()> screenRecording,
                                              std::string display, std::string uinputPath) {
    return [screenRecording = std::move(screenRecording), display = std::move(display),
            uinputPath = std::move(uinputPath)] {
        return PermissionSnapshot{
            screenRecording(), input::AccessibilityPermissionStatus::current(display, uinputPath)};
    };
}

template <typename Work> void HostUSBCoordinator::postWeak(Work work) {
    executor_.post([weak = weak_from_this(), work = std::move(work)]() mutable {
        if (const auto self = weak.lock()) {
            work(*self);
        }
    });
}

void HostUSBCoordinator::start() {
    auto current = settings.get();
    if (current.selectedDisplayUUID.empty()) {
        if (const auto main = displayManager_.mainDisplay()) {
            current.selectedDisplayUUID = main->uuid;
            settings.set(current);
        }
    }
    cgInjector_.setPressureCurve(current.pressureCurve());
    cgInjector_.setActiveModifierFlagsProvider([&keyboard = keyboardInjector_] {
        // The injectors live as long as the delegate, which outlives every pen event.
        return input::KeyboardEventInjector::cgEventFlags(keyboard.activeHeldModifiers());
    });
    strokeSmoother_.setStrength(HostSettings::clampedStrokeSmoothing(current.strokeSmoothing));

    const std::weak_ptr<HostUSBCoordinator> weak = weak_from_this();
    frontmostAppMonitor_.setOnActiveAppChanged(
        [weak](const input::FrontmostAppMonitor::AppInfo& info) {
            if (const auto self = weak.lock()) {
                self->handleActiveAppChanged(info);
            }
        });
    frontmostAppMonitor_.startMonitoring();
    activeAppBundleID.set(frontmostAppMonitor_.currentApp().bundleIdentifier);
    keyboardStream_.setApplication(frontmostApplication());

    const auto permissions = permissionProvider_();
    logger_.notice("Screen recording={}, input={}", permissions.screenRecording,
                   permissions.input.permitsInput());
    if (const auto limitation = permissions.input.limitation(); !limitation.empty()) {
        logger_.notice("Input: {}", limitation);
    }
    hasScreenRecordingPermission.set(permissions.screenRecording);
    hasAccessibilityPermission.set(permissions.input.permitsInput());
    telemetry.updatePermissionFlags(permissions.input.postEventAllowed,
                                    permissions.input.axTrusted);

    displayManager_.setOnUUIDResolved(
        [weak](const std::string& temporaryID, const std::string& uuid) {
            const auto self = weak.lock();
            if (!self || self->shuttingDown_ ||
                self->settings.get().selectedDisplayUUID != temporaryID) {
                return;
            }
            self->updateSettings([uuid](HostSettings& s) { s.selectedDisplayUUID = uuid; }, false,
                                 false, true);
        });
    displayManager_.setOnTopologyWillChange([weak] {
        if (const auto self = weak.lock()) {
            self->handleTopologyWillChange();
        }
    });
    displayManager_.setOnTopologyChange([weak] {
        if (const auto self = weak.lock()) {
            self->handleTopologyChange();
            if (self->onDisplayListChanged) {
                self->onDisplayListChanged();
            }
        }
    });
    virtualDisplayController_.setOnUnexpectedTermination(
        [weak](std::uint32_t displayID, std::uint64_t generation) {
            if (const auto self = weak.lock()) {
                self->handleVirtualDisplayTermination(displayID, generation);
            }
        });
    watchAppActivation();

    schedulePermissionPoll();
    startDevicePresence();
    autoStartPending_ = current.autoStartSession;
}

HostUSBCoordinator::~HostUSBCoordinator() {
    stopDevicePresence();
    permissionPollTask_.cancel();
    heartbeatTask_.cancel();
    if (standbyAttempt_) {
        standbyAttempt_->cancel();
    }
    if (activeAttempt_) {
        activeAttempt_->cancel();
    }
    standbyDeadline_.cancel();
    standbyRetryTask_.cancel();
    if (standbySocket_) {
        standbySocket_->close();
    }
    sessionDeadline_.cancel();
    appActiveTask_.cancel();
    deferredSaveTask_.cancel();
    telemetryTask_.stop();
    keyboardStream_.refuseEarlier();
    controlReadTask_.reset();
    if (activeClient_) {
        activeClient_->stop();
    }
    captureEngine_.stopStream();
    encoder_->invalidateSession();
    // A connect still blocked is abandoned by the cancelled attempt above; its result finds
    // the coordinator gone and stops the client.
    connectQueue_.shutdown(platform::SerialQueue::Shutdown::dropPending);
    permissionQueue_.shutdown(platform::SerialQueue::Shutdown::dropPending);
    joinStandbyReaders(true);
}

bool HostUSBCoordinator::isSessionActive() const {
    const auto phase = sessionPhase.get();
    return phase == SessionPhase::starting || phase == SessionPhase::streaming;
}

bool HostUSBCoordinator::canAutoStart() const {
    if (!suspensions_.empty() || shuttingDown_ || revalidating_) {
        return false;
    }
    return sessionPhase.get() == SessionPhase::ipadReady && hasScreenRecordingPermission.get() &&
           hasAccessibilityPermission.get();
}

bool HostUSBCoordinator::isCurrentClient(const ClientPtr& client) const {
    return client && activeClient_ == client;
}

// ---- Session control ----

void HostUSBCoordinator::startSession() {
    if (!canAutoStart() || !standbyDevice_ || !standbySocket_) {
        return;
    }
    const auto device = *standbyDevice_;
    const auto attached = attachedDevicesByID_.find(device.deviceID);
    if (attached == attachedDevicesByID_.end() || attached->second != device) {
        return;
    }
    autoStartPending_ = false;
    resumeSerial_.reset();
    interruptedCapture_.reset();
    isSessionRequested_ = true;
    sessionIssue.set(std::nullopt);
    sessionPhase.set(SessionPhase::starting);
    connectedDevice_ = device;
    setConnectionState(TransportConnectionState::connecting);
    setStatusNote(fmt::format("Connecting to iPad #{} over USB-C…", device.deviceID));
    sessionDeadline_.cancel();
    sessionDeadline_ = executor_.postAfter(startupTimeout, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->runStartupDeadline();
        }
    });
    schedulePermissionPoll();
    connectDevice(device);
}

void HostUSBCoordinator::stopSession() {
    if (shuttingDown_) {
        return;
    }
    interruptedCapture_.reset();
    endSession(attachedDevicesByID_.empty() ? std::string(waitingForIPadNote) : "Stopped", true,
               std::nullopt);
}

void HostUSBCoordinator::dismissSessionIssue(const std::string& code,
                                             const std::optional<std::string>& detail) {
    const auto issue = sessionIssue.get();
    if (!issue || rawValue(issue->code) != code || !detail || *detail != issue->detail) {
        return;
    }
    setStatusNote(issue->detail);
    sessionIssue.set(std::nullopt);
}

void HostUSBCoordinator::autoStartIfReady() {
    if (!canAutoStart() || !standbyDevice_) {
        return;
    }
    const bool resumes = resumeSerial_ && *resumeSerial_ == standbyDevice_->serialNumber;
    if (resumes || autoStartPending_) {
        startSession();
    }
}

void HostUSBCoordinator::runStartupDeadline() {
    if (shuttingDown_ || sessionPhase.get() != SessionPhase::starting) {
        return;
    }
    const auto issue = SessionIssue::decodeTimedOut();
    sessionIssue.set(issue);
    endSession(issue.detail, true, std::nullopt);
}

void HostUSBCoordinator::endSession(const std::string& note, bool notifyPeer,
                                    std::optional<std::string> resumeSerial) {
    // After shutdown nothing may reopen the standby link or publish a new state.
    if (shuttingDown_) {
        return;
    }
    if (isSessionActive()) {
        sessionPhase.set(SessionPhase::stopping);
        tearDownStandby();
    }
    autoStartPending_ = false;
    resumeSerial_ = std::move(resumeSerial);
    isSessionRequested_ = false;
    if (const auto issue = sessionIssue.get();
        issue && issue->code == SessionIssue::Code::mirrorFallback) {
        sessionIssue.set(std::nullopt);
    }
    teardownPipeline(notifyPeer);
    setConnectionState(TransportConnectionState::disconnected);
    setStatusNote(note);
    probeStandby();
    dropVirtualDisplay();
    schedulePermissionPoll();
}

void HostUSBCoordinator::teardownPipeline(bool notifyPeer) {
    heartbeatTask_.cancel();
    ++pipelineGeneration_;
    sessionDeadline_.cancel();
    if (activeAttempt_) {
        activeAttempt_->cancel();
        activeAttempt_.reset();
    }
    ++connectionGeneration_;
    const auto client = std::move(activeClient_);
    activeClient_.reset();
    connectedDevice_.reset();
    invalidateInputGeometry();
    keyboardInjector_.returnBorrowedKeys();
    {
        const std::lock_guard lock(telemetryLock_);
        ++telemetryGeneration_;
        raw_ = {};
    }
    publishTelemetry();
    cancelPipelineReconfigure();
    appliedPixels_.reset();
    virtualGeneration_.reset();
    appliedVirtualSource_.reset();
    activeMirrorSource_.reset();
    baseMirrorViewport_ = fullViewport;
    needsAnotherPipelineReconfigure_ = false;
    isReconfiguringPipeline.set(false);
    controlReadTask_.reset();
    captureEngine_.stopStream();
    encoder_->invalidateSession();
    activeMirrorViewport.set(fullViewport);
    desiredViewport_ = fullViewport;
    topologyChanging_ = false;
    if (!client) {
        return;
    }
    if (notifyPeer) {
        sendIgnoringErrors(client, DisplayMessage::sessionStopped());
        if (onSessionStoppedForTesting) {
            onSessionStoppedForTesting(*client);
        }
    }
    // Drains the control writes already queued, so sessionStopped still reaches the iPad.
    client->stop();
}

void HostUSBCoordinator::shutdown() {
    if (shuttingDown_) {
        return;
    }
    shuttingDown_ = true;
    interruptedCapture_.reset();
    resumeSerial_.reset();
    isSessionRequested_ = false;
    stopDevicePresence();
    frontmostAppMonitor_.stopMonitoring();
    permissionPollTask_.cancel();
    if (deferredSaveTask_.cancel()) {
        settingsStore_.saveSettings(settings.get());
    }
    telemetryTask_.stop();
    invalidateInputGeometry();
    if (standbySocket_) {
        try {
            standbySocket_->sendMessage(DisplayMessage::hostWillTerminate());
        } catch (...) {
        }
    }
    // Unconditionally: a standby connect or its timers may be running without an open link.
    tearDownStandby();
    if (activeClient_) {
        sendIgnoringErrors(activeClient_, DisplayMessage::hostWillTerminate());
    }
    teardownPipeline(false);
    dropVirtualDisplay();
    setConnectionState(TransportConnectionState::disconnected);
    sessionPhase.set(SessionPhase::noIPad);
    setStatusNote("Stopped");
}

void HostUSBCoordinator::setSuspended(SuspensionReason reason, bool suspended) {
    if (shuttingDown_) {
        return;
    }
    if (suspended) {
        if (!suspensions_.insert(reason).second || suspensions_.size() > 1) {
            return;
        }
        std::optional<std::string> serial;
        if (interruptedCapture_ &&
            clock_.continuousNow() - interruptedCapture_->time < nanos(captureResumeWindow)) {
            serial = interruptedCapture_->serial;
        }
        if (auto sessionSerial = sessionResumeSerial()) {
            serial = std::move(sessionSerial);
        } else if (resumeSerial_) {
            serial = resumeSerial_;
        }
        interruptedCapture_.reset();
        const bool pendingAutoStart = autoStartPending_;
        stopDevicePresence();
        permissionPollTask_.cancel();
        attachedDevicesByID_.clear();
        probeRetryAfter_.clear();
        lastFailedProbe_.reset();
        refreshAttachedDevices();
        tearDownStandby();
        endSession("Suspended", true, std::nullopt);
        sessionPhase.set(SessionPhase::noIPad);
        resumeSerial_ = std::move(serial);
        autoStartPending_ = pendingAutoStart;
        ipadPixels_.reset();
        return;
    }
    if (suspensions_.erase(reason) == 0 || !suspensions_.empty()) {
        return;
    }
    revalidating_ = true;
    displayManager_.refreshDisplays();
    checkPermissions();
    startDevicePresence();
}

void HostUSBCoordinator::handleCaptureStopped(
    const std::optional<pipeline::CaptureStopError>& error) {
    if (shuttingDown_) {
        return;
    }
    if (!isSessionRequested_ && !activeClient_ &&
        connectionState.get() == TransportConnectionState::disconnected) {
        return;
    }
    // A stop without an error is not the user's: the system gave no reason.
    const bool byUser = error && error->stoppedByUser;
    const std::string description =
        error ? error->description : std::string("no reason given by the system");
    const std::string text = byUser ? "Stopped (Screen sharing ended by the desktop)"
                                    : "Stopped (Screen capture ended: " + description + ")";
    logger_.error("Screen capture stopped externally: {} -> {}", description, text);
    if (!byUser) {
        sessionIssue.set(SessionIssue{SessionIssue::Code::captureFailed, text});
        if (auto serial = sessionResumeSerial()) {
            interruptedCapture_ = InterruptedCapture{std::move(*serial), clock_.continuousNow()};
        }
    }
    endSession(text, true, std::nullopt);
}

// ---- Connect ----

void HostUSBCoordinator::connectDevice(const USBMuxDevice& device) {
    if (shuttingDown_) {
        return;
    }
    auto attempt = std::make_shared<USBConnectAttempt>();
    activeAttempt_ = attempt;
    auto document = currentClientWorkspaceConfig();
    const bool queued = connectQueue_.async([weak = weak_from_this(), &executor = executor_,
                                             attempt, device, provider = sessionProvider_, document,
                                             path = usbmuxdSocketPath_, &clock = clock_]() mutable {
        ConnectResult result;
        try {
            auto json = document.encode();
            transport::USBMuxClient usbmux(path, attempt->registrar(), clock);
            result.outcome = provider(usbmux, device.deviceID,
                                      protocol::WorkspaceConfigSyncPacket{std::move(json)});
        } catch (...) {
            result.outcome = std::current_exception();
        }
        executor.post([weak, attempt, device, result = std::move(result),
                       document = std::move(document)]() mutable {
            if (const auto self = weak.lock()) {
                self->handleConnectResult(attempt, device, std::move(result), document);
            } else if (const auto* client = std::get_if<ClientPtr>(&result.outcome);
                       client && *client) {
                (*client)->stop();
            }
        });
    });
    if (!queued) {
        activeAttempt_.reset();
    }
}

void HostUSBCoordinator::handleConnectResult(const std::shared_ptr<USBConnectAttempt>& attempt,
                                             const USBMuxDevice& device, ConnectResult result,
                                             const core::WorkspaceConfig& document) {
    const auto listed = attachedDevicesByID_.find(device.deviceID);
    const bool stale = activeAttempt_ != attempt || !suspensions_.empty() || shuttingDown_ ||
                       listed == attachedDevicesByID_.end() || listed->second != device;
    auto* client = std::get_if<ClientPtr>(&result.outcome);
    if (stale) {
        if (client && *client) {
            (*client)->stop();
        }
        return;
    }
    activeAttempt_.reset();
    if (!client || !*client) {
        const auto error =
            client ? std::make_exception_ptr(transport::DisplayTransportError::disconnected())
                   : std::get<std::exception_ptr>(result.outcome);
        const auto issue = connectFailureIssue(error, device.deviceID);
        sessionIssue.set(issue);
        endSession(issue.detail, true, std::nullopt);
        return;
    }
    const ClientPtr connected = *client;
    sessionDidConnect(connected, device);
    lastClientWorkspace_ = document;
    if (activeClient_) {
        sendIgnoringErrors(activeClient_,
                           protocol::HostStatusPacket{hasAccessibilityPermission.get()});
    }
    if (activeClient_) {
        sendIgnoringErrors(activeClient_, settings.get().makeSettingsSyncPacket());
    }
    syncClientWorkspace();
    if (activeClient_) {
        const auto app = frontmostAppMonitor_.currentApp();
        sendIgnoringErrors(activeClient_,
                           protocol::ActiveAppPacket{app.bundleIdentifier, app.appName});
    }
    schedulePipelineReconfigure();
}

void HostUSBCoordinator::sessionDidConnect(const ClientPtr& client,
                                           const std::optional<USBMuxDevice>& device) {
    sessionPhase.set(SessionPhase::starting);
    tearDownStandby();
    auto firstPingSeen = std::make_shared<std::atomic<bool>>(false);
    invalidateInputGeometry();
    retiredEncoderDrops_ = 0;

    const std::weak_ptr<HostUSBCoordinator> weakSelf = weak_from_this();
    const std::weak_ptr<DualChannelClient> weakClient = client;
    auto& executor = executor_;
    const auto& clock = clock_;
    client->setOnVideoPacketDropped(
        [weakEncoder = std::weak_ptr<pipeline::VideoEncoder>(encoder_)](bool keyFrame) {
            if (keyFrame || KeyframeRequestDeferral::defer()) {
                return;
            }
            // Called on the encoder's output path, which must not see our failure.
            try {
                if (const auto encoder = weakEncoder.lock()) {
                    encoder->requestKeyframe();
                }
            } catch (...) {
            }
        });
    client->setOnFastControlMessage([weakSelf, weakClient, firstPingSeen, &executor,
                                     &clock](const DisplayMessage& message) noexcept {
        try {
            if (const auto* ping = message.getIf<protocol::PingPacket>()) {
                const auto now = clock.uptimeNow();
                if (const auto client = weakClient.lock()) {
                    try {
                        client->send(protocol::PongPacket{ping->seq, ping->clientTimestampNs, now});
                    } catch (...) {
                    }
                }
                if (!firstPingSeen->exchange(true)) {
                    executor.post([weakSelf, weakClient] {
                        const auto self = weakSelf.lock();
                        const auto client = weakClient.lock();
                        if (self && client) {
                            self->armSessionDeadline(client);
                        }
                    });
                }
                return true;
            }
            return message.getIf<DisplayMessage::SessionStopped>() != nullptr;
        } catch (...) {
            return false;
        }
    });
    client->setOnPeerDisconnected([weakSelf, weakClient, &executor] {
        try {
            executor.post([weakSelf, weakClient] {
                const auto self = weakSelf.lock();
                const auto client = weakClient.lock();
                if (self && client) {
                    self->handlePeerDisconnected(client);
                }
            });
        } catch (...) {
        }
    });

    ++connectionGeneration_;
    lastClientWorkspace_.reset();
    activeClient_ = client;
    connectedDevice_ = device;
    setConnectionState(TransportConnectionState::connected);
    schedulePermissionPoll();
    setStatusNote(device ? fmt::format("Connected to iPad #{} over USB-C", device->deviceID)
                         : std::string("Connected to iPad over USB-C"));
    startControlReadTask(client);
}

void HostUSBCoordinator::startControlReadTask(const ClientPtr& client) {
    controlReadTask_.reset();
    const std::weak_ptr<DualChannelClient> weakClient = client;
    controlReadTask_ = std::make_unique<ControlReadLoop>(
        executor_, client,
        [weakSelf = weak_from_this(), weakClient](const DisplayMessage& message,
                                                  std::uint64_t receivedAt) {
            const auto self = weakSelf.lock();
            const auto client = weakClient.lock();
            if (self && client) {
                self->handleControlMessage(message, client, receivedAt);
            }
        });
}

std::optional<std::string> HostUSBCoordinator::sessionResumeSerial() const {
    if (!isSessionRequested_) {
        return std::nullopt;
    }
    if (activeClient_ && activeClient_->peerInitiatedClose()) {
        return std::nullopt;
    }
    if (!connectedDevice_ || connectedDevice_->serialNumber.empty()) {
        return std::nullopt;
    }
    return connectedDevice_->serialNumber;
}

// ---- Watchdog and peer stop ----

bool HostUSBCoordinator::armSessionDeadline(const ClientPtr& client) {
    if (shuttingDown_ || !isCurrentClient(client) || sessionPhase.get() != SessionPhase::starting) {
        return false;
    }
    sessionDeadline_.cancel();
    sessionPhase.set(SessionPhase::streaming);
    heartbeatTask_.cancel();
    scheduleHeartbeatCheck(client);
    return true;
}

void HostUSBCoordinator::scheduleHeartbeatCheck(
    const std::weak_ptr<DualChannelClient>& weakClient) {
    const auto client = weakClient.lock();
    if (!client) {
        return;
    }
    const auto deadline = client->lastReceivedAt() + nanos(heartbeatTimeout_);
    const auto now = clock_.continuousNow();
    const auto delay =
        deadline > now ? std::chrono::nanoseconds(deadline - now) : std::chrono::nanoseconds(0);
    heartbeatTask_ = executor_.postAfter(delay, [weak = weak_from_this(), weakClient] {
        if (const auto self = weak.lock()) {
            self->heartbeatCheck(weakClient);
        }
    });
}

void HostUSBCoordinator::heartbeatCheck(const std::weak_ptr<DualChannelClient>& weakClient) {
    const auto client = weakClient.lock();
    if (shuttingDown_ || !isCurrentClient(client)) {
        return;
    }
    if (client->lastReceivedAt() + nanos(heartbeatTimeout_) <= clock_.continuousNow()) {
        sessionIssue.set(
            SessionIssue{SessionIssue::Code::sessionTimeout, "The iPad stopped responding"});
        handleUnexpectedDrop(client);
        return;
    }
    scheduleHeartbeatCheck(weakClient);
}

void HostUSBCoordinator::handlePeerDisconnected(const ClientPtr& client) {
    if (shuttingDown_) {
        return;
    }
    if (client->receivedSessionStop()) {
        handleExplicitStop(client);
    } else {
        handleUnexpectedDrop(client);
    }
}

void HostUSBCoordinator::handleExplicitStop(const ClientPtr& client) {
    if (!isCurrentClient(client)) {
        return;
    }
    interruptedCapture_.reset();
    logger_.info("iPad explicitly disconnected session — tearing down screen capture and virtual "
                 "display");
    endSession("Disconnected by iPad", false, std::nullopt);
}

void HostUSBCoordinator::handleUnexpectedDrop(const ClientPtr& client) {
    if (!isCurrentClient(client)) {
        return;
    }
    logger_.error("iPad USB connection dropped unexpectedly — tearing down screen capture and "
                  "virtual display");
    const auto phase = sessionPhase.get();
    std::optional<std::string> serial;
    if (phase == SessionPhase::streaming) {
        serial = sessionResumeSerial();
    }
    if (phase == SessionPhase::starting) {
        sessionIssue.set(SessionIssue{SessionIssue::Code::genericError,
                                      "USB disconnected during session startup"});
    }
    endSession("Disconnected", false, std::move(serial));
}

// ---- Message dispatch ----

void HostUSBCoordinator::handleControlMessage(const DisplayMessage& message,
                                              const ClientPtr& client, Instant receivedAt) {
    if (!isCurrentClient(client) || !suspensions_.empty() || shuttingDown_) {
        return;
    }
    if (isInputMessage(message)) {
        if (client->isStopped() || topologyChanging_ || !geometryReady_ ||
            !hasAccessibilityPermission.get() || !hasScreenRecordingPermission.get() ||
            receivedAt < inputValidAfter_) {
            return;
        }
        const auto now = clock_.continuousNow();
        if (now > receivedAt && now - receivedAt > nanos(inputMaxAge)) {
            endSession("Input expired", true, sessionResumeSerial());
            return;
        }
    }
    std::visit(
        core::Overloaded{
            [&](const protocol::DeviceIdentityPacket& p) { handleDeviceIdentity(p, client); },
            [&](const protocol::PencilInputPacket& p) { handlePencilInput(p); },
            [&](const protocol::PencilActionPacket& p) {
                pencilActions_.dispatch(p, pencilResolver_, connectionGeneration_, settings.get());
            },
            [&](const protocol::ViewportCommandPacket& p) { handleViewportCommand(p); },
            [&](const protocol::SettingsSyncPacket& p) { handleSettingsSync(p); },
            [&](const protocol::WorkspaceConfigSyncPacket& p) { handleWorkspacePatch(p); },
            [&](const protocol::ShortcutCommandPacket& p) {
                submitKeyboard(
                    KeyboardStream::Shortcut{p.keyCode, core::ModifierMask(p.modifiers), p.phase},
                    client);
            },
            [&](const protocol::TextInputPacket& p) { handleTextInput(p, client); },
            [&](const protocol::CanvasGesturePacket& p) { submitKeyboard(p, client); },
            [&](const protocol::PingPacket& p) {
                armSessionDeadline(client);
                sendIgnoringErrors(
                    client, protocol::PongPacket{p.seq, p.clientTimestampNs, clock_.uptimeNow()});
            },
            [&](const DisplayMessage::SessionStopped&) { handleExplicitStop(client); },
            [&](const DisplayMessage::RequestKeyframe&) { encoder_->requestKeyframe(); },
            // These travel from the host to the iPad only.
            [](const auto&) {},
        },
        message.payload());
}

void HostUSBCoordinator::handleDeviceIdentity(const protocol::DeviceIdentityPacket& identity,
                                              const ClientPtr& client) {
    if (identity.machineIdentifier.empty()) {
        return;
    }
    if (!identity.screenPixelWidth) {
        armSessionDeadline(client);
    }
    std::optional<std::string> serial;
    if (connectedDevice_) {
        serial = connectedDevice_->serialNumber;
    } else if (const auto devices = attachedDevices.get(); !devices.empty()) {
        serial = devices.front().serialNumber;
    }
    recordDeviceIdentity(identity, serial);
}

void HostUSBCoordinator::handlePencilInput(const protocol::PencilInputPacket& packet) {
    double rollDeg =
        std::fmod(static_cast<double>(packet.rollAngleRad) * 180.0 / std::numbers::pi, 360.0);
    if (rollDeg < 0) {
        rollDeg += 360.0;
    }
    const auto mapped = static_cast<float>(cgInjector_.pressureCurve().evaluate(packet.pressure));
    {
        const std::lock_guard lock(telemetryLock_);
        ++raw_.penPackets;
        raw_.lastPressure = packet.pressure;
        raw_.lastMappedPressure = mapped;
        raw_.lastRollDeg = rollDeg;
    }
    const auto bounds = activeDisplayBounds_;
    const auto viewport = settings.get().displayMode == protocol::DisplayMode::extend
                              ? fullViewport
                              : activeMirrorViewport.get();
    if (activeDisplayUUID_.empty()) {
        invalidateInputGeometry();
        return;
    }
    std::optional<core::DisplayCoordinateMapper> mapper;
    try {
        mapper.emplace(core::StableDisplayDescriptor{activeDisplayUUID_, bounds, 2.0}, viewport);
    } catch (const std::exception&) {
        invalidateInputGeometry();
        return;
    }
    auto point = mapper->mapToDisplay(packet.normalizedX, packet.normalizedY);
    if (packet.toolType != protocol::PencilToolType::finger) {
        using protocol::PencilEventType;
        switch (packet.eventType) {
        case PencilEventType::down:
            strokeSmoother_.reset();
            point = strokeSmoother_.smooth(point, packet.timestampNs);
            break;
        case PencilEventType::move:
            point = strokeSmoother_.smooth(point, packet.timestampNs);
            break;
        case PencilEventType::up:
        case PencilEventType::cancel:
            strokeSmoother_.reset();
            break;
        default:
            break;
        }
    }
    cgInjector_.handlePencilInput(packet, point, bounds);
}

void HostUSBCoordinator::handleViewportCommand(const protocol::ViewportCommandPacket& command) {
    if (settings.get().displayMode != protocol::DisplayMode::mirror) {
        return;
    }
    if (!command.displayUUID.empty() && command.displayUUID != activeDisplayUUID_) {
        return;
    }
    // The asked-for viewport is ours to keep: every later viewport command tells it again.
    if (command.kind == protocol::ViewportCommandKind::resetCropRect) {
        updateCaptureViewport(baseMirrorViewport_);
        sendViewportCommand();
        return;
    }
    if (command.kind != protocol::ViewportCommandKind::setCropRect) {
        return;
    }
    const core::DisplayRect rect{command.rectX, command.rectY, command.rectWidth,
                                 command.rectHeight};
    const auto base = baseMirrorViewport_;
    auto viewport = base;
    if (core::isValid(rect) && core::isValid(base)) {
        double s = std::max(rect.width, rect.height);
        s = (std::isnan(s) || s < 0.25) ? 0.25 : std::min(s, 1.0);
        viewport = core::MirrorViewport::clampedViewport(
            {rect.x, rect.y, base.width * s, base.height * s}, 0);
    }
    updateCaptureViewport(viewport);
}

void HostUSBCoordinator::handleSettingsSync(const protocol::SettingsSyncPacket& packet) {
    const auto current = settings.get();
    if (packet.mirrorFitMode) {
        if (current.displayMode != protocol::DisplayMode::mirror) {
            return;
        }
        const auto fit = *packet.mirrorFitMode;
        updateSettings([fit](HostSettings& s) { s.displayPreferences.mirrorFitMode = fit; }, false,
                       false, true);
        return;
    }
    if (packet.linePreviewEnabled == current.linePreviewEnabled &&
        packet.linePreviewColor == current.linePreviewColor) {
        return;
    }
    // The iPad's preview controls send bursts: saved once they settle, never echoed back.
    updateSettings(
        [enabled = packet.linePreviewEnabled, color = packet.linePreviewColor](HostSettings& s) {
            s.linePreviewEnabled = enabled;
            s.linePreviewColor = color;
        },
        false, true, false);
}

void HostUSBCoordinator::handleWorkspacePatch(const protocol::WorkspaceConfigSyncPacket& packet) {
    std::optional<ClientWorkspacePatch> patch;
    try {
        patch = ClientWorkspacePatch::decode(packet.configJSON);
    } catch (const std::exception&) {
        return;
    }
    updateSettings([patch = *patch](HostSettings& s) { patch.applyTo(s.workspaceConfig); }, false,
                   false, true);
}

void HostUSBCoordinator::handleTextInput(const protocol::TextInputPacket& packet,
                                         const ClientPtr& client) {
    // Typed whether or not the desktop names the application in front: without one the text
    // goes where the keyboard focus is, as it would for a key typed on the desktop itself.
    submitKeyboard(KeyboardStream::Text{packet.text}, client);
}

void HostUSBCoordinator::submitKeyboard(KeyboardStream::Item item, const ClientPtr& client) {
    keyboardStream_.submit(std::move(item), [weak = std::weak_ptr<DualChannelClient>(client)] {
        const auto current = weak.lock();
        return current && !current->isStopped();
    });
}

KeyboardStream::Application HostUSBCoordinator::frontmostApplication() const {
    const auto app = frontmostAppMonitor_.currentApp();
    return {frontmostAppMonitor_.currentPID(), app.bundleIdentifier, app.appName};
}

// ---- Handlers installed at construction ----

void HostUSBCoordinator::handleActiveAppChanged(const input::FrontmostAppMonitor::AppInfo& info) {
    if (shuttingDown_) {
        return;
    }
    // Refused first: what was admitted for the old application stops at its next slice, so the
    // new application never waits for a long text to end.
    refuseEarlierInput();
    keyboardStream_.setApplication(frontmostApplication());
    resetInputDevices();
    activeAppBundleID.set(info.bundleIdentifier);
    pencilResolver_.refreshRoute(
        core::FrontmostAppContext{info.bundleIdentifier, info.appName, info.windowTitle},
        frontmostAppMonitor_.currentPID());
    if (activeClient_) {
        sendIgnoringErrors(activeClient_,
                           protocol::ActiveAppPacket{info.bundleIdentifier, info.appName});
    }
    syncClientWorkspace();
}

void HostUSBCoordinator::handleTopologyWillChange() {
    if (!activeClient_ || shuttingDown_) {
        return;
    }
    topologyChanging_ = true;
    refuseEarlierInput();
    resetInputDevices();
}

void HostUSBCoordinator::handleTopologyChange() {
    topologyChanging_ = false;
    if (!activeClient_ || shuttingDown_) {
        return;
    }
    // A rebuild under way reads the display list itself: the change it has not seen yet is
    // judged against the display it settles on, once it has. Judged now, against a source not
    // chosen yet, it would build the same pipeline a second time.
    if (pipelineReconfigureTask_) {
        topologyChangedDuringRebuild_ = true;
        refuseEarlierInput();
        return;
    }
    std::optional<pipeline::ActiveDisplayInfo> current;
    std::optional<pipeline::ActiveDisplayInfo> applied;
    const auto s = settings.get();
    if (s.displayMode == protocol::DisplayMode::extend) {
        const auto handle = virtualDisplayController_.activeHandle();
        if (!handle) {
            return;
        }
        for (const auto& display : displayManager_.displays()) {
            if (display.displayID == handle->displayID) {
                current = display;
                break;
            }
        }
        applied = appliedVirtualSource_;
    } else {
        current = displayManager_.displayForUUID(s.selectedDisplayUUID);
        if (!current) {
            current = displayManager_.mainDisplay();
        }
        applied = activeMirrorSource_;
    }
    if (!current || !applied || *current != *applied) {
        const auto describe = [](const std::optional<pipeline::ActiveDisplayInfo>& d) {
            return d ? fmt::format("{} {} {},{} {}x{} pt {}x{} px scale {} main {}", d->displayID,
                                   d->uuid, d->bounds.x, d->bounds.y, d->bounds.width,
                                   d->bounds.height, d->pixelWidth, d->pixelHeight, d->scaleFactor,
                                   d->isMain)
                     : std::string("none");
        };
        logger_.debug("Display changed under the pipeline: {} (built for {})", describe(current),
                      describe(applied));
        scheduleGeometryDebounce();
    } else {
        refuseEarlierInput();
    }
}

void HostUSBCoordinator::handleVirtualDisplayTermination(std::uint32_t displayID,
                                                         std::uint64_t generation) {
    if (shuttingDown_ || !activeClient_ || virtualGeneration_ != generation ||
        activeDisplayID_ != displayID ||
        settings.get().displayMode != protocol::DisplayMode::extend) {
        return;
    }
    const auto issue = SessionIssue::extendedDisplayRemoved();
    sessionIssue.set(issue);
    endSession(issue.detail, true, std::nullopt);
}

// ---- Reports from the pipeline ----

void HostUSBCoordinator::markGeometryReady(const std::string& displayUUID,
                                           core::DisplayRect bounds) {
    activeDisplayUUID_ = displayUUID;
    activeDisplayBounds_ = bounds;
    geometryReady_ = true;
    refuseEarlierInput();
}

void HostUSBCoordinator::invalidateInputGeometry() {
    cropDeadline_.cancel();
    cropDeadline_ = {};
    ++geometryGeneration_;
    geometryReady_ = false;
    {
        const std::lock_guard guard(frameAdmission_->lock);
        frameAdmission_->admission.reset();
    }
    refuseEarlierInput();
    resetInputDevices();
}

void HostUSBCoordinator::refuseEarlierInput() {
    inputValidAfter_ = clock_.continuousNow();
    keyboardStream_.refuseEarlier();
}

void HostUSBCoordinator::resetInputDevices() {
    cgInjector_.resetPenState();
    strokeSmoother_.reset();
    keyboardInjector_.releaseAllKeys();
}

void HostUSBCoordinator::sendViewportCommand() {
    if (!activeClient_) {
        return;
    }
    protocol::ViewportCommandPacket packet;
    packet.kind = protocol::ViewportCommandKind::setCropRect;
    packet.displayUUID = activeDisplayUUID_;
    packet.rectX = static_cast<float>(desiredViewport_.x);
    packet.rectY = static_cast<float>(desiredViewport_.y);
    packet.rectWidth = static_cast<float>(desiredViewport_.width);
    packet.rectHeight = static_cast<float>(desiredViewport_.height);
    sendIgnoringErrors(activeClient_, packet);
}

void HostUSBCoordinator::dropVirtualDisplay() {
    virtualDisplayController_.releaseVirtualDisplay();
}

void HostUSBCoordinator::setConnectionState(TransportConnectionState state) {
    connectionState.set(state);
}

void HostUSBCoordinator::setStatusNote(const std::string& note) {
    statusNote.set(note);
}

void HostUSBCoordinator::sendIgnoringErrors(const ClientPtr& client,
                                            const DisplayMessage& message) {
    try {
        client->send(message);
    } catch (const std::exception& error) {
        logger_.debug("Send of {} ignored: {}", static_cast<int>(message.type()), error.what());
    }
}

HostUSBCoordinator::RawTelemetry HostUSBCoordinator::readRawTelemetry() const {
    const std::lock_guard lock(telemetryLock_);
    return raw_;
}

} // namespace slatewick::session
