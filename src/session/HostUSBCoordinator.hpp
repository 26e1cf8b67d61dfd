#pragma once

#include "core/DisplayRect.hpp"
#include "core/StrokeSmoother.hpp"
#include "core/WorkspaceConfig.hpp"
#include "input/AccessibilityPermissionStatus.hpp"
#include "input/CGEventInjector.hpp"
#include "input/FrontmostAppMonitor.hpp"
#include "input/KeyboardEventInjector.hpp"
#include "input/PencilShortcutResolver.hpp"
#include "pipeline/CapturedFrame.hpp"
#include "pipeline/DisplayManager.hpp"
#include "pipeline/ScreenCaptureEngine.hpp"
#include "pipeline/VideoEncoder.hpp"
#include "pipeline/VirtualDisplayController.hpp"
#include "platform/Clock.hpp"
#include "platform/DefaultsStore.hpp"
#include "platform/Log.hpp"
#include "platform/MainExecutor.hpp"
#include "platform/Observable.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Subscription.hpp"
#include "platform/Timer.hpp"
#include "protocol/DisplayMessage.hpp"
#include "session/HostSettings.hpp"
#include "session/HostSettingsStore.hpp"
#include "session/HostTelemetryStore.hpp"
#include "session/KeyboardStream.hpp"
#include "session/POSIXStandbyPresenceSocket.hpp"
#include "session/PencilActionDispatcher.hpp"
#include "session/SessionIssue.hpp"
#include "session/SessionPhase.hpp"
#include "session/StandbyPresenceSocket.hpp"
#include "session/TelemetrySampler.hpp"
#include "session/USBConnectAttempt.hpp"
#include "transport/DualChannelClient.hpp"
#include "transport/TransportConnectionState.hpp"
#include "transport/USBMuxClient.hpp"
#include "transport/USBMuxDevice.hpp"
#include "transport/USBMuxEventStream.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace slatewick::session {

class ControlReadLoop;

// The one object that runs the host: it starts and ends sessions with the iPad, wires the
// transport of the live session, dispatches every message from the iPad and owns the session's
// share of the pipeline. Touched only on the main thread; what the transport and the connect
// queue report comes back through the main executor, and every such report holds the
// coordinator weakly and checks that what it belongs to is still current. The keyboard side of
// the input goes out in order on the keyboard stream's own thread.
class HostUSBCoordinator final : public std::enable_shared_from_this<HostUSBCoordinator> {
public:
    using Duration = std::chrono::nanoseconds;
    // Nanoseconds of the continuous clock.
    using Instant = std::uint64_t;
    using ClientPtr = std::shared_ptr<transport::DualChannelClient>;
    // Blocking; runs on the connect queue and throws the transport's error.
    using SessionProvider = std::function<ClientPtr(transport::USBMuxClient&, std::int64_t deviceID,
                                                    protocol::WorkspaceConfigSyncPacket)>;

    struct PermissionSnapshot {
        bool screenRecording = false;
        input::AccessibilityPermissionStatus input;
    };
    // Any thread.
    using PermissionProvider = std::function<PermissionSnapshot()>;

    enum class SuspensionReason { sleep, locked, inactive };

    // Opens a new stream of usbmuxd's attach and detach events; it may throw. The stream calls
    // `onListening` (from any thread) once usbmuxd has accepted it.
    using DeviceEventStreamProvider =
        std::function<transport::USBMuxEventStream(std::function<void()> onListening)>;

    struct PixelSize {
        std::int64_t width = 0;
        std::int64_t height = 0;
        friend bool operator==(const PixelSize&, const PixelSize&) = default;
    };

    // The size the stream is built for: the iPad's screen (2266 x 1488 while it has not told
    // it) turned as the display mode's orientation setting asks.
    static PixelSize targetPixelSizeFor(const HostSettings& settings,
                                        const std::optional<PixelSize>& ipadPixels);

    static constexpr Duration startupTimeout = std::chrono::seconds(15);
    static constexpr Duration standardHeartbeatTimeout = std::chrono::seconds(12);
    static constexpr Duration inputMaxAge = std::chrono::seconds(1);
    static constexpr Duration captureResumeWindow = std::chrono::seconds(5);
    static constexpr Duration geometryDebounceDelay = std::chrono::milliseconds(275);
    static constexpr Duration cropDeadlineDelay = std::chrono::seconds(2);
    static constexpr Duration virtualDisplayPollInterval = std::chrono::milliseconds(60);
    static constexpr Duration virtualDisplayRetryDelay = std::chrono::milliseconds(80);
    static constexpr Duration standbyProbeTimeout = std::chrono::seconds(5);
    static constexpr Duration standbyRetryDelay = std::chrono::seconds(2);
    static constexpr Duration devicePresenceRetryDelay = std::chrono::seconds(1);
    static constexpr const char* waitingForIPadNote = "Waiting for USB-C iPad…";
    static constexpr const char* waitingForUsbmuxdNote = "Waiting for the usbmuxd service…";
    static constexpr const char* connectQueueLabel = "com.tallowfen.slatewicknova.usb.connect";
    static constexpr const char* permissionQueueLabel = "com.tallowfen.slatewicknova.permissions";
    static constexpr const char* modelCacheKey = "com.tallowfen.slatewicknova.ipadModelCache";
    static constexpr const char* modelCacheRecentKey =
        "com.tallowfen.slatewicknova.ipadModelCache.recent";
    static constexpr std::size_t modelCacheLimit = 16;

    struct Dependencies {
        platform::MainExecutor& executor;
        const platform::Clock& clock;
        HostSettingsStore& settingsStore;
        std::shared_ptr<pipeline::VideoEncoder> encoder;
        input::CGEventInjector& cgInjector;
        input::KeyboardEventInjector& keyboardInjector;
        input::FrontmostAppMonitor& frontmostAppMonitor;
        pipeline::DisplayManager& displayManager;
        pipeline::VirtualDisplayController& virtualDisplayController;
        pipeline::ScreenCaptureEngine& captureEngine;
        SessionProvider sessionProvider;
        PermissionProvider permissionProvider;
        std::string usbmuxdSocketPath = std::string(transport::USBMuxFraming::defaultSocketPath);
        Duration heartbeatTimeout = standardHeartbeatTimeout;
        // Empty: usbmuxd's own stream at usbmuxdSocketPath.
        DeviceEventStreamProvider deviceEventStreamProvider;
        // Empty: the iPad's control port through usbmuxd.
        StandbySocketProvider standbySocketProvider;
        // Where the iPad model cache lives; null: the settings store's defaults.
        platform::DefaultsStore* modelCacheDefaults = nullptr;
        // The name this computer is shown under on the iPad; empty gives the host name.
        std::function<std::string()> computerName;
        std::function<std::string()> processHostName;
    };

    // Both channels through usbmuxd: control port 24360 (the workspace packet its first
    // message), video port 24361, two frames of video back-pressure.
    static SessionProvider
    defaultSessionProvider(transport::DualChannelClient::Timing timing = {},
                           const platform::Clock& clock = platform::Clock::system());

    // Screen recording as `screenRecording` tells; input probed on the desktop at every call
    // (XTest on `display`, empty for $DISPLAY, and a writable `uinputPath`).
    static PermissionProvider desktopPermissionProvider(std::function<bool()> screenRecording,
                                                        std::string display = {},
                                                        std::string uinputPath = "/dev/uinput");
    // Screen recording allowed when the X display can be opened and its screen read.
    static PermissionProvider desktopPermissionProvider(std::string display = {},
                                                        std::string uinputPath = "/dev/uinput");

    static std::shared_ptr<HostUSBCoordinator> create(Dependencies dependencies);
    // Nothing is saved here; `shutdown` is the orderly end.
    ~HostUSBCoordinator();
    HostUSBCoordinator(const HostUSBCoordinator&) = delete;
    HostUSBCoordinator& operator=(const HostUSBCoordinator&) = delete;

    // Published state; subscribers are called on the main executor.
    platform::Observable<transport::TransportConnectionState> connectionState;
    platform::Observable<SessionPhase> sessionPhase;
    platform::Observable<std::optional<SessionIssue>> sessionIssue;
    platform::Observable<HostSettings> settings;
    platform::Observable<core::DisplayRect> activeMirrorViewport;
    platform::Observable<bool> hasScreenRecordingPermission;
    platform::Observable<bool> hasAccessibilityPermission;
    platform::Observable<std::vector<transport::USBMuxDevice>> attachedDevices;
    platform::Observable<std::string> statusNote;
    platform::Observable<bool> isReconfiguringPipeline;
    platform::Observable<std::string> activeAppBundleID;
    // Marketing name of the connected, standby or first attached iPad, when known.
    platform::Observable<std::optional<std::string>> connectedDeviceModelName;
    HostTelemetryStore telemetry;
    // Whether the host is the application the user works in; the shell sets it from its main
    // window. Each change to true resets the input held for the iPad, follows a browser in
    // front again and checks the permissions at once.
    platform::Observable<bool> applicationActive;

    // Called with the client after sessionStopped was queued on it and before it is stopped.
    std::function<void(transport::DualChannelClient&)> onSessionStoppedForTesting;
    // Main thread: the display list changed and the coordinator has followed it (the shell
    // shows the new list).
    std::function<void()> onDisplayListChanged;

    bool isSessionActive() const;
    bool canAutoStart() const;

    // Session control (the user, the menus, auto start).
    void startSession();
    void stopSession();
    // Clears the shown issue when both the code's raw string and the detail match it.
    void dismissSessionIssue(const std::string& code, const std::optional<std::string>& detail);
    void autoStartIfReady();
    void endSession(const std::string& note, bool notifyPeer,
                    std::optional<std::string> resumeSerial);
    void teardownPipeline(bool notifyPeer);
    void shutdown();
    void setSuspended(SuspensionReason reason, bool suspended);

    // Opens a session to the device off the main thread.
    void connectDevice(const transport::USBMuxDevice& device);
    void sessionDidConnect(const ClientPtr& client,
                           const std::optional<transport::USBMuxDevice>& device);
    // Promotes a starting session of this client to streaming and starts its watchdog.
    bool armSessionDeadline(const ClientPtr& client);
    // One message from the iPad, received by the transport at `receivedAt`.
    void handleControlMessage(const protocol::DisplayMessage& message, const ClientPtr& client,
                              Instant receivedAt);
    // The capture engine stopped without being asked; `error` may be absent.
    void handleCaptureStopped(const std::optional<pipeline::CaptureStopError>& error);

    // Device presence: follows usbmuxd's attach and detach events until stopped; a failing
    // stream forgets every device and is opened again after devicePresenceRetryDelay.
    void startDevicePresence();
    void stopDevicePresence();
    bool isWatchingDevices() const { return devicePresenceTask_ != nullptr; }
    // Stores what the iPad tells about itself: its screen size and its model in the cache.
    void recordDeviceIdentity(const protocol::DeviceIdentityPacket& identity,
                              const std::optional<std::string>& serialNumber);
    // The machine identifier cached for this serial number.
    std::optional<std::string> cachedModelIdentifier(const std::string& serialNumber) const;

    // Standby presence: keeps one link to an attached iPad's application while no session
    // runs, rotating through the attached iPads with a back-off per device.
    void probeStandby();
    // Closes the standby link and abandons a standby connect in progress.
    void tearDownStandby();
    // The workspace document as the iPad gets it, with this computer's name.
    core::WorkspaceConfig currentClientWorkspaceConfig() const;

    // Shortcuts into the presence state for tests that bring their own standby link.
    void recordAttachedDevice(const transport::USBMuxDevice& device);
    void forgetAttachedDevice(std::int64_t deviceID);
    void standbyLinkReady(const transport::USBMuxDevice& device,
                          std::shared_ptr<StandbyPresenceSocket> socket);

    // Permissions: checked off the main thread, polled while they may change.
    void checkPermissions();
    void applyPermissionStatus(const PermissionSnapshot& permissions);
    void schedulePermissionPoll();
    // The interval the next poll waits; nothing when no poll is due.
    std::optional<Duration> permissionPollInterval() const;
    bool hasPermissionPoll() const { return permissionPollTask_.isPending(); }
    bool hasPermissionCheck() const { return permissionCheckTask_ != 0; }
    std::int64_t unchangedChecks() const { return unchangedChecks_; }
    // The pipeline's capture geometry is confirmed: input maps onto this display from now on.
    void markGeometryReady(const std::string& displayUUID, core::DisplayRect bounds);
    // Input is refused until the geometry is confirmed again.
    void invalidateInputGeometry();
    // Rebuilds the pipeline of the connected session: requests during a rebuild coalesce into
    // one more run after it.
    void schedulePipelineReconfigure();
    // Rebuilds once the display geometry has been quiet for geometryDebounceDelay.
    void scheduleGeometryDebounce();
    // Crops the running capture; rebuilds when the new crop is not confirmed in time.
    void updateCaptureViewport(core::DisplayRect viewport);
    void sendViewportCommand();
    // Sends the iPad's workspace document unless it is the one it got last.
    void syncClientWorkspace();

    // Settings (HostUSBCoordinatorSettings.cpp). Every change of the settings, whoever makes
    // it, goes through updateSettings: the mutation runs on a copy, and only a copy that
    // differs is published, applied to the live objects, saved and synced. `reconfigure`
    // rebuilds the pipeline even when the change alone would not; `deferSave` saves (and
    // syncs) 120 ms after the last update of a burst; `syncSettings` sends the settings packet
    // to the iPad at that save.
    using SettingsMutation = std::function<void(HostSettings&)>;
    void updateSettings(const SettingsMutation& mutate, bool reconfigure, bool deferSave,
                        bool syncSettings);
    // The display-mode pickers of the menus: rebuild, immediate save, settings sync.
    void selectDisplayMode(protocol::DisplayMode mode);
    // Counts the changes of the pencil shortcuts; the page's saves name the one they saw.
    std::int64_t pencilRevision() const { return pencilRevision_; }
    bool hasDeferredSave() const { return deferredSaveTask_.isPending(); }
    core::DisplayRect baseMirrorViewport() const { return baseMirrorViewport_; }

    // The main window was shown or hidden; the permission poll picks its interval from it.
    // Answers whether the value changed (only then is the poll rescheduled).
    bool setSettingsWindowVisible(bool visible);
    // Starts the poll's slowdown over, so that it polls at the quick pace again.
    void resetPermissionPollBackoff();
    bool settingsWindowVisible() const { return settingsWindowVisible_; }

    // Telemetry publication: the counters are copied into `telemetry` every 250 ms while at
    // least one observer wants them, and once at once for the first observer.
    static constexpr Duration telemetryPeriod = TelemetrySampler::interval;
    void addTelemetryObserver();
    // Never below zero; the last observer stops the loop.
    void removeTelemetryObserver();
    void publishTelemetry();
    void startTelemetryTask();
    std::int64_t telemetryObserverCount() const { return telemetryObserverCount_; }
    bool isTelemetryTaskRunning() const { return telemetryTask_.isRunning(); }

    // Read-only views for the rest of the coordinator and for tests.
    const ClientPtr& activeClient() const { return activeClient_; }
    const std::optional<transport::USBMuxDevice>& connectedDevice() const {
        return connectedDevice_;
    }
    const std::optional<std::string>& resumeSerial() const { return resumeSerial_; }
    bool isSessionRequested() const { return isSessionRequested_; }
    bool isShuttingDown() const { return shuttingDown_; }
    bool isSuspended() const { return !suspensions_.empty(); }
    bool isRevalidating() const { return revalidating_; }
    bool hasConnectAttempt() const { return activeAttempt_ != nullptr; }
    bool hasStandbyLink() const { return standbySocket_ != nullptr; }
    const std::optional<transport::USBMuxDevice>& standbyDevice() const { return standbyDevice_; }
    bool hasStandbyRetry() const { return standbyRetryTask_.isPending(); }
    bool autoStartPending() const { return autoStartPending_; }
    // How often probeStandby went past its guard: a probe was considered.
    std::uint64_t standbyProbeCount() const { return standbyProbeCount_; }
    std::uint64_t connectionGeneration() const { return connectionGeneration_; }
    std::uint64_t pipelineGeneration() const { return pipelineGeneration_; }
    bool geometryReady() const { return geometryReady_; }
    Instant inputValidAfter() const { return inputValidAfter_; }
    std::optional<PixelSize> ipadPixels() const { return ipadPixels_; }
    std::optional<PixelSize> appliedPixels() const { return appliedPixels_; }
    core::DisplayRect desiredViewport() const { return desiredViewport_; }
    const std::string& activeDisplayUUID() const { return activeDisplayUUID_; }
    std::uint32_t activeDisplayID() const { return activeDisplayID_; }
    const KeyboardStream& keyboardStream() const { return keyboardStream_; }
    const std::optional<core::WorkspaceConfig>& lastClientWorkspace() const {
        return lastClientWorkspace_;
    }

    struct RawTelemetry {
        std::uint64_t encodedFrames = 0;
        std::uint64_t penPackets = 0;
        float lastPressure = 0;
        float lastMappedPressure = 0;
        double lastRollDeg = 0;
    };
    // Any thread.
    RawTelemetry readRawTelemetry() const;

    // New capture geometry waiting for its first encoded frame captured at or after
    // `timestamp`; `apply` then runs on the main thread, once.
    struct FrameAdmission {
        std::uint64_t run = 0;
        std::uint64_t timestamp = 0;
        std::function<void()> apply;
    };
    // Keeps a held admission of a newer run or a later first frame.
    void installFrameAdmission(FrameAdmission admission);

    // The handlers a pipeline rebuild gives the capture engine and the encoder, bound to the
    // active client and the current generations. They run on the pipeline's threads.
    struct PipelineCallbacks {
        std::function<void(const pipeline::CapturedFrame&)> handleCapturedFrame;
        pipeline::ScreenCaptureEngine::StopHandler relayCaptureStop;
        pipeline::VideoEncoder::PacketHandler handleEncodedPacket;
        pipeline::VideoEncoder::FailureHandler onEncoderFailure;
    };
    PipelineCallbacks makePipelineCallbacks(std::uint64_t encoderGeneration);

private:
    struct Private {};

public:
    HostUSBCoordinator(Private, Dependencies dependencies);

private:
    struct ConnectResult;
    struct ReconfigureRun;
    struct RebuildStep;
    void cancelPipelineReconfigure();
    void runReconfigureLoop(const std::shared_ptr<ReconfigureRun>& run);
    void reconfigurePipeline(const std::shared_ptr<ReconfigureRun>& run,
                             std::function<void()> done);
    bool isStale(const RebuildStep& step) const;
    // Resumes a run after a wait: nothing once the coordinator is gone, and a stale run ends
    // silently.
    template <typename Work> std::function<void()> continueRun(const RebuildStep& step, Work work);
    bool dropsFailure(const RebuildStep& step) const;
    void chooseExtendSource(RebuildStep step);
    void ensureVirtualDisplay(RebuildStep step, int retriesLeft);
    void awaitVirtualDisplay(RebuildStep step, const pipeline::VirtualDisplayHandle& handle,
                             int attempt);
    void fallBackToMirror(RebuildStep step, const std::string& error);
    void chooseMirrorSource(RebuildStep step, bool refresh);
    void startEncodeAndCapture(RebuildStep step, std::int64_t sourceWidth,
                               std::int64_t sourceHeight);
    void failRebuild(const RebuildStep& step, SessionIssue::Code code, const std::string& text,
                     bool refreshAfter);
    std::pair<std::int64_t, std::int64_t>
    computeMirrorViewport(const std::optional<pipeline::ActiveDisplayInfo>& source);
    PixelSize targetPixelSize() const;
    std::function<void(std::uint64_t)> makeFirstFrameHandler(core::DisplayRect viewport);
    void applyCaptureGeometry(core::DisplayRect viewport);
    void start();
    bool isCurrentClient(const ClientPtr& client) const;
    void handleConnectResult(const std::shared_ptr<USBConnectAttempt>& attempt,
                             const transport::USBMuxDevice& device, ConnectResult result,
                             const core::WorkspaceConfig& document);
    void startControlReadTask(const ClientPtr& client);
    void scheduleHeartbeatCheck(const std::weak_ptr<transport::DualChannelClient>& client);
    void heartbeatCheck(const std::weak_ptr<transport::DualChannelClient>& client);
    void runStartupDeadline();
    void handlePeerDisconnected(const ClientPtr& client);
    void handleExplicitStop(const ClientPtr& client);
    void handleUnexpectedDrop(const ClientPtr& client);
    std::optional<std::string> sessionResumeSerial() const;
    void handleDeviceIdentity(const protocol::DeviceIdentityPacket& identity,
                              const ClientPtr& client);
    void handlePencilInput(const protocol::PencilInputPacket& packet);
    void handleViewportCommand(const protocol::ViewportCommandPacket& command);
    void handleSettingsSync(const protocol::SettingsSyncPacket& packet);
    void handleWorkspacePatch(const protocol::WorkspaceConfigSyncPacket& packet);
    void handleTextInput(const protocol::TextInputPacket& packet, const ClientPtr& client);
    // Queues a keyboard item behind the ones the iPad sent before it.
    void submitKeyboard(KeyboardStream::Item item, const ClientPtr& client);
    KeyboardStream::Application frontmostApplication() const;
    void handleActiveAppChanged(const input::FrontmostAppMonitor::AppInfo& info);
    void handleTopologyWillChange();
    void handleTopologyChange();
    void handleVirtualDisplayTermination(std::uint32_t displayID, std::uint64_t generation);
    void watchAppActivation();
    void handleApplicationDidBecomeActive();
    // Moves inputValidAfter to now; whatever waits in the keyboard stream, or is being typed,
    // is dropped.
    void refuseEarlierInput();
    void resetInputDevices();
    void dropVirtualDisplay();
    void setConnectionState(transport::TransportConnectionState state);
    void setStatusNote(const std::string& note);
    void sendIgnoringErrors(const ClientPtr& client, const protocol::DisplayMessage& message);
    void refreshAttachedDevices();
    struct DevicePresenceWatch;
    void openDeviceStream();
    void handleDeviceEvent(const transport::USBMuxEvent& event);
    void handleDeviceStreamListening();
    void handleDeviceStreamEnded(const std::exception_ptr& error);
    void standbyProbeFailed(const std::shared_ptr<USBConnectAttempt>& attempt,
                            const std::exception_ptr& error);
    void adoptStandbySocket(const std::shared_ptr<USBConnectAttempt>& attempt,
                            std::shared_ptr<StandbyPresenceSocket> socket,
                            const transport::USBMuxDevice& device);
    void startStandbyReader(const std::shared_ptr<StandbyPresenceSocket>& socket,
                            const std::shared_ptr<USBConnectAttempt>& attempt,
                            const transport::USBMuxDevice& device);
    void standbyReady(const std::shared_ptr<USBConnectAttempt>& attempt,
                      const transport::USBMuxDevice& device,
                      const protocol::DeviceIdentityPacket& identity);
    void joinStandbyReaders(bool all);
    platform::DefaultsStore& modelCacheDefaults() const;
    void runSaveSteps();
    void scheduleDeferredSave();
    template <typename Work> void postWeak(Work work);

    platform::Log logger_{"com.tallowfen.slatewicknova.mac", "USBTransport"};
    platform::MainExecutor& executor_;
    const platform::Clock& clock_;
    HostSettingsStore& settingsStore_;
    const std::shared_ptr<pipeline::VideoEncoder> encoder_;
    input::CGEventInjector& cgInjector_;
    input::KeyboardEventInjector& keyboardInjector_;
    input::FrontmostAppMonitor& frontmostAppMonitor_;
    pipeline::DisplayManager& displayManager_;
    pipeline::VirtualDisplayController& virtualDisplayController_;
    pipeline::ScreenCaptureEngine& captureEngine_;
    const SessionProvider sessionProvider_;
    const PermissionProvider permissionProvider_;
    const std::string usbmuxdSocketPath_;
    const Duration heartbeatTimeout_;

    input::PencilShortcutResolver pencilResolver_;
    PencilActionDispatcher pencilActions_;
    std::uint64_t connectionGeneration_ = 0;
    std::optional<core::WorkspaceConfig> lastClientWorkspace_;
    core::StrokeSmoother strokeSmoother_{0};

    const DeviceEventStreamProvider deviceEventStreamProvider_;
    const StandbySocketProvider standbySocketProvider_;
    platform::DefaultsStore* const modelCacheDefaults_;
    const std::function<std::string()> computerName_;
    const std::function<std::string()> processHostName_;

    std::shared_ptr<DevicePresenceWatch> devicePresenceTask_;
    std::uint64_t devicePresenceGeneration_ = 0;
    std::uint64_t standbyProbeCount_ = 0;
    struct StandbyReaderThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
        std::shared_ptr<StandbyPresenceSocket> socket;
    };
    std::vector<StandbyReaderThread> standbyReaders_;
    platform::Timer permissionPollTask_;
    // The generation of the check in flight, 0 when none runs.
    std::uint64_t permissionCheckTask_ = 0;
    std::uint64_t permissionCheckGeneration_ = 0;
    bool permissionRefreshPending_ = false;
    std::int64_t unchangedChecks_ = 0;
    bool settingsWindowVisible_ = false;

    std::map<std::int64_t, transport::USBMuxDevice> attachedDevicesByID_;
    std::shared_ptr<StandbyPresenceSocket> standbySocket_;
    std::optional<transport::USBMuxDevice> standbyDevice_;
    std::shared_ptr<USBConnectAttempt> standbyAttempt_;
    std::shared_ptr<USBConnectAttempt> activeAttempt_;
    platform::Timer standbyDeadline_;
    platform::Timer standbyRetryTask_;
    bool isSessionRequested_ = false;
    bool autoStartPending_ = false;
    std::optional<std::string> resumeSerial_;
    struct InterruptedCapture {
        std::string serial;
        Instant time;
    };
    std::optional<InterruptedCapture> interruptedCapture_;
    std::map<std::int64_t, Instant> probeRetryAfter_;
    std::optional<std::int64_t> lastFailedProbe_;
    platform::Timer heartbeatTask_;
    std::set<SuspensionReason> suspensions_;
    bool shuttingDown_ = false;
    bool revalidating_ = false;
    Instant inputValidAfter_;
    std::uint64_t geometryGeneration_ = 0;
    bool geometryReady_ = false;
    bool topologyChanging_ = false;
    std::optional<pipeline::ActiveDisplayInfo> appliedVirtualSource_;
    std::optional<std::uint64_t> virtualGeneration_;
    core::DisplayRect desiredViewport_{0, 0, 1, 1};
    std::uint64_t retiredEncoderDrops_ = 0;
    platform::Timer sessionDeadline_;
    std::unique_ptr<ControlReadLoop> controlReadTask_;
    platform::Timer deferredSaveTask_;
    bool pendingSettingsSync_ = false;
    bool pendingWorkspaceConfigSync_ = false;
    std::int64_t pencilRevision_ = 0;
    TelemetrySampler telemetryTask_{executor_};
    platform::Subscription appActiveTask_;
    std::int64_t telemetryObserverCount_ = 0;
    std::shared_ptr<ReconfigureRun> pipelineReconfigureTask_;
    platform::Timer geometryDebounceTask_;
    platform::Timer cropDeadline_;
    std::optional<PixelSize> ipadPixels_;
    std::optional<PixelSize> appliedPixels_;
    std::optional<pipeline::ActiveDisplayInfo> activeMirrorSource_;
    core::DisplayRect baseMirrorViewport_{0, 0, 1, 1};
    std::uint64_t pipelineGeneration_ = 0;
    bool needsAnotherPipelineReconfigure_ = false;
    // The display list changed while a rebuild ran; checked once the rebuild has ended.
    bool topologyChangedDuringRebuild_ = false;
    ClientPtr activeClient_;
    std::optional<transport::USBMuxDevice> connectedDevice_;
    std::uint32_t activeDisplayID_ = 0;
    core::DisplayRect activeDisplayBounds_;
    std::string activeDisplayUUID_;

    struct AdmissionSlot {
        std::mutex lock;
        std::optional<FrameAdmission> admission;
    };
    const std::shared_ptr<AdmissionSlot> frameAdmission_ = std::make_shared<AdmissionSlot>();

    mutable std::mutex telemetryLock_;
    std::uint64_t telemetryGeneration_ = 0;
    RawTelemetry raw_;

    // Declared last: destroyed first, so no queued work outlives the fields above.
    KeyboardStream keyboardStream_{keyboardInjector_};
    platform::SerialQueue connectQueue_{connectQueueLabel};
    platform::SerialQueue permissionQueue_{permissionQueueLabel,
                                           platform::QualityOfService::utility};
};

} // namespace slatewick::session
