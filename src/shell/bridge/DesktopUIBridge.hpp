#pragma once

#include "core/DisplayRect.hpp"
#include "core/FingerHoldAction.hpp"
#include "core/PressureControlPoint.hpp"
#include "core/QuickKeyAction.hpp"
#include "core/ShortcutProfile.hpp"
#include "input/PencilCatalog.hpp"
#include "pipeline/ActiveDisplayInfo.hpp"
#include "pipeline/DisplayManager.hpp"
#include "pipeline/VideoEncoder.hpp"
#include "platform/Log.hpp"
#include "platform/MainExecutor.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/Subscription.hpp"
#include "platform/Timer.hpp"
#include "platform/desktop/ApplicationPicker.hpp"
#include "platform/desktop/Clipboard.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "platform/desktop/RunningApplicationList.hpp"
#include "session/HostUSBCoordinator.hpp"
#include "session/SessionIssue.hpp"
#include "shell/bridge/PageUpdateChecker.hpp"
#include "shell/window/DesktopWebViewControl.hpp"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::shell {

// The settings pages the page's "openSystemSettings" asks for.
enum class SystemSettingsTarget { displays, accessibility, screenRecording };

// The one channel between the main window's page and the host: the page posts actions as
// JSON, the bridge runs them against the coordinator, the update checker, the web view and
// the desktop, and pushes the host's state back as named events. Main thread only; work that
// comes back later holds the bridge weakly.
class DesktopUIBridge final : public std::enable_shared_from_this<DesktopUIBridge> {
public:
    using Json = nlohmann::json;
    using Duration = std::chrono::nanoseconds;

    static constexpr std::string_view pageOrigin = "slatewick://ui/";
    static constexpr Duration displayListDebounce = std::chrono::milliseconds(100);
    static constexpr Duration viewportThrottle = std::chrono::milliseconds(100);

    struct AppInfo {
        std::string version;
        std::string build;
    };

    struct Dependencies {
        platform::MainExecutor& executor;
        std::shared_ptr<session::HostUSBCoordinator> coordinator;
        PageUpdateChecker& updateChecker;
        pipeline::DisplayManager& displayManager;
        // Read for its applied bit rate only.
        std::shared_ptr<const pipeline::VideoEncoder> encoder;
        platform::Clipboard& clipboard;
        platform::RunningApplicationList& runningApplications;
        platform::ApplicationPicker& applicationPicker;
        platform::LoginItem& loginItem;
        std::function<void(SystemSettingsTarget)> openSystemSettings;
        const input::PencilCatalog& pencilCatalog;
        AppInfo appInfo;
        // The user's languages, most preferred first ("de-CH", "en").
        std::vector<std::string> preferredLanguages;
        // This program's own application id: never offered as a running application.
        std::string hostApplicationID;
    };

    static std::shared_ptr<DesktopUIBridge> create(Dependencies dependencies);
    ~DesktopUIBridge();
    DesktopUIBridge(const DesktopUIBridge&) = delete;
    DesktopUIBridge& operator=(const DesktopUIBridge&) = delete;

    // The window's web view; events go to it while it exists.
    void setWebView(std::weak_ptr<DesktopWebViewControl> webView);

    // The body of one script message, as JSON text. Taken only while the view shows the
    // page's own origin; a body that is not an object with a string "action" is dropped.
    void decodeScriptMessage(std::string_view bodyJSON);
    void handleAction(std::string_view action, const Json& payload);
    // Calls the page's receive function with the event; dropped without a view or when the
    // payload cannot be written (a number that is not finite).
    void sendEvent(std::string_view event, const Json& payload);

    // Publishers and telemetry ticks (DesktopUIBridgePublishers.cpp).
    void setWindowVisible(bool visible);
    // The page asked for (or the window controller cancelled) telemetry ticks.
    void setTelemetryRequested(bool requested);
    void updateTelemetryActivity();
    // The display manager's list may have changed: a snapshot follows once it settled.
    void noteDisplayListChanged();
    bool windowVisible() const { return windowVisible_; }
    bool telemetryRequested() const { return telemetryRequested_; }
    bool isTelemetryActive() const { return telemetryActive_; }

    // Settings from the page (DesktopUIBridgeSettings.cpp).
    void applySettingsUpdate(const Json& payload);
    bool savePencilShortcuts(const Json& payload);
    // False, after a log line and a fresh snapshot for the page, when the change would grow the
    // workspace document past what is stored and sent.
    bool workspaceChangeFits(const session::HostSettings& changed);
    static std::optional<core::QuickKeyAction> parseQuickKey(const Json& object);
    static std::optional<core::PressureControlPoint> parsePressurePoint(const Json& object);
    static std::optional<core::DisplayRect> parseExclusionRect(const Json& object);

    // The desktop (DesktopUIBridgeServices.cpp).
    std::string diagnosticsText() const;
    void copyDiagnosticsToPasteboard();
    static std::optional<Json>
    runningAppEntry(const platform::RunningApplicationList::Application& app,
                    std::string_view hostApplicationID);
    void presentAppPicker(const std::string& requestID);
    void reportPickedApp(const std::optional<platform::ApplicationPicker::Choice>& choice,
                         const std::string& requestID);
    // `pane` is the pane's raw name ("display", "pencil", "sidebar", "gestures", "general").
    void navigateToPane(std::string_view pane);
    void setLaunchAtLogin(bool enabled);
    void refreshLaunchAtLogin();
    bool launchAtLogin() const { return launchAtLogin_; }
    const std::optional<std::string>& launchAtLoginNote() const { return launchAtLoginNote_; }

    // The documents the page reads (DesktopUIBridgeSnapshot.cpp).
    Json makeStateSnapshot() const;
    Json connectionPayload() const;
    Json telemetryPayload() const;
    static Json sessionIssuePayload(const session::SessionIssue& issue);
    static Json profilePayload(const core::ShortcutProfile& profile);
    static Json quickKeyPayload(const core::QuickKeyAction& key);
    static std::string_view fingerHoldActionName(const core::FingerHoldAction& action);

private:
    struct Private {};

public:
    DesktopUIBridge(Private, Dependencies dependencies);

private:
    void bindPublishers();
    // Runs `work` in a later main-thread turn, unless the bridge is gone by then.
    template <typename Work> void postWeak(Work work) {
        executor_.post([weak = weak_from_this(), work = std::move(work)]() mutable {
            if (const auto self = weak.lock()) {
                work(*self);
            }
        });
    }
    void sendSnapshot();
    void sendConnection();
    void scheduleTelemetryTick();
    void deliverViewport();
    void stopKeyRecording(DesktopWebViewControl& view);
    void setKeyRecording(std::string_view action, const Json& payload);
    void syncDragExclusions(const Json& payload);
    void updateQuickKeys(const Json& payload);
    void resetQuickKeys(const Json& payload);
    void runningApps(const Json& payload);
    void openSystemSettings(const Json& payload);
    void ready();

    platform::Log logger_{"com.tallowfen.slatewicknova.mac", "DesktopUIBridge"};
    platform::MainExecutor& executor_;
    const std::shared_ptr<session::HostUSBCoordinator> coordinator_;
    PageUpdateChecker& updateChecker_;
    pipeline::DisplayManager& displayManager_;
    const std::shared_ptr<const pipeline::VideoEncoder> encoder_;
    platform::Clipboard& clipboard_;
    platform::RunningApplicationList& runningApplications_;
    platform::ApplicationPicker& applicationPicker_;
    platform::LoginItem& loginItem_;
    const std::function<void(SystemSettingsTarget)> openSystemSettings_;
    const input::PencilCatalog& pencilCatalog_;
    const AppInfo appInfo_;
    const std::vector<std::string> preferredLanguages_;
    const std::string hostApplicationID_;

    std::weak_ptr<DesktopWebViewControl> webView_;
    bool telemetryActive_ = false;
    bool telemetryRequested_ = false;
    bool windowVisible_ = true;
    bool telemetryScheduled_ = false;
    bool launchAtLogin_ = false;
    std::optional<std::string> launchAtLoginNote_;
    std::vector<platform::Subscription> cancellables_;
    std::vector<platform::Subscription> telemetryCancellables_;

    std::vector<pipeline::ActiveDisplayInfo> lastDisplays_;
    platform::Timer displayDebounce_;
    core::DisplayRect lastViewport_;
    std::optional<core::DisplayRect> pendingViewport_;
    platform::Timer viewportThrottle_;

    // Declared last: its thread ends before the fields above go.
    platform::SerialQueue loginItemQueue_{"com.tallowfen.slatewicknova.loginitem",
                                          platform::QualityOfService::utility};
};

} // namespace slatewick::shell
