#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::input {

// Follows which application the user is working in, and for browsers the title of the focused
// window, so that shortcut profiles and pencil scenarios follow it. The application's own
// windows are never reported. Main thread only; the callback is called on the main thread.
class FrontmostAppMonitor {
public:
    struct AppInfo {
        std::string bundleIdentifier;
        std::string appName;
        std::optional<std::string> windowTitle;

        friend bool operator==(const AppInfo&, const AppInfo&) = default;
    };
    // What the desktop says is in front right now, before the monitor looked at it.
    struct RunningApp {
        std::string bundleIdentifier;
        std::string appName;
        std::optional<std::int32_t> pid;

        friend bool operator==(const RunningApp&, const RunningApp&) = default;
    };
    using AppChangedHandler = std::function<void(const AppInfo&)>;

    virtual ~FrontmostAppMonitor() = default;

    // Called each time handleActivation or refreshWindowTitle stores a new currentApp.
    virtual void setOnActiveAppChanged(AppChangedHandler handler) = 0;
    virtual AppInfo currentApp() const = 0;
    // The process of currentApp; nothing when there is no eligible frontmost application.
    virtual std::optional<std::int32_t> currentPID() const = 0;
    // This application's id: never reported, never sent pencil shortcuts.
    virtual const std::string& ownBundleID() const = 0;

    // Reads the frontmost application and starts following activations.
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring() = 0;
    // Starts (or stops) following the focused window title of the browser with this pid.
    virtual void observeBrowser(std::int32_t pid) = 0;
    virtual void stopObservingBrowser() = 0;

    // The desktop's frontmost application now, whatever its id; nothing when none is.
    virtual std::optional<RunningApp> frontmostApplication() = 0;
    // Processes one activation; an ineligible id changes nothing.
    virtual void handleActivation(const std::string& bundleID, const std::string& appName,
                                  std::optional<std::int32_t> pid,
                                  std::optional<std::string> windowTitle) = 0;
    // Re-reads a browser's title and returns the current application.
    virtual AppInfo refreshWindowTitle() = 0;

    // Not blank, and not this application (letter case ignored).
    static bool isEligibleApp(std::string_view bundleID, std::string_view ownBundleID);
};

} // namespace slatewick::input
