#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace slatewick::input {

// Follows which application the user is working in. Main thread only.
//
// Only what the coordinator relies on is here so far; the window-system observation arrives
// with the desktop backend.
class FrontmostAppMonitor {
public:
    struct AppInfo {
        std::string bundleIdentifier;
        std::string appName;
        std::optional<std::string> windowTitle;

        friend bool operator==(const AppInfo&, const AppInfo&) = default;
    };

    FrontmostAppMonitor() = default;
    FrontmostAppMonitor(const FrontmostAppMonitor&) = delete;
    FrontmostAppMonitor& operator=(const FrontmostAppMonitor&) = delete;

    // Called on the main thread with each newly stored current application.
    std::function<void(const AppInfo&)> onActiveAppChanged;
    AppInfo currentApp;
    std::optional<std::int32_t> currentPID;

    // Reads the frontmost application and starts following activations.
    void startMonitoring();
    // Starts following the focused window title of the browser with this process id.
    void observeBrowser(std::int32_t pid);
};

} // namespace slatewick::input
