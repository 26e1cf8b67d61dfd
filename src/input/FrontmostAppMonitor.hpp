#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace slatewick::input {

// Follows which application the user is working in. Main thread only; the callback is called
// on the main thread. The desktop backend implements it.
class FrontmostAppMonitor {
public:
    struct AppInfo {
        std::string bundleIdentifier;
        std::string appName;
        std::optional<std::string> windowTitle;

        friend bool operator==(const AppInfo&, const AppInfo&) = default;
    };
    using AppChangedHandler = std::function<void(const AppInfo&)>;

    virtual ~FrontmostAppMonitor() = default;

    virtual void setOnActiveAppChanged(AppChangedHandler handler) = 0;
    virtual AppInfo currentApp() const = 0;
    // The frontmost application's process; nothing when there is no frontmost application.
    virtual std::optional<std::int32_t> currentPID() const = 0;

    // Reads the frontmost application and starts following activations.
    virtual void startMonitoring() = 0;
    virtual void stopMonitoring() = 0;
    // Starts following the focused window title of the browser with this process id.
    virtual void observeBrowser(std::int32_t pid) = 0;
};

} // namespace slatewick::input
