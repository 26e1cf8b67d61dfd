#pragma once

#include "input/FrontmostAppMonitor.hpp"
#include "platform/activewindow/ActiveWindowSource.hpp"

namespace slatewick::input {

// The frontmost application as the desktop's active window tells it. A browser's title is
// followed only while observeBrowser holds its pid. Main thread only.
class ActiveWindowAppMonitor final : public FrontmostAppMonitor {
public:
    ActiveWindowAppMonitor(platform::ActiveWindowSource& source, std::string ownBundleID);
    ~ActiveWindowAppMonitor() override;
    ActiveWindowAppMonitor(const ActiveWindowAppMonitor&) = delete;
    ActiveWindowAppMonitor& operator=(const ActiveWindowAppMonitor&) = delete;

    void setOnActiveAppChanged(AppChangedHandler handler) override;
    AppInfo currentApp() const override { return currentApp_; }
    std::optional<std::int32_t> currentPID() const override { return currentPID_; }
    const std::string& ownBundleID() const override { return ownBundleID_; }

    void startMonitoring() override;
    void stopMonitoring() override;
    void observeBrowser(std::int32_t pid) override;
    void stopObservingBrowser() override;

    std::optional<RunningApp> frontmostApplication() override;
    void handleActivation(const std::string& bundleID, const std::string& appName,
                          std::optional<std::int32_t> pid,
                          std::optional<std::string> windowTitle) override;
    AppInfo refreshWindowTitle() override;

    bool isMonitoring() const { return monitoring_; }
    std::optional<std::int32_t> observedBrowserPID() const { return observedBrowserPID_; }

private:
    // Takes the frontmost application as currentApp when it is eligible; tells nobody.
    bool readFrontmostApplication();
    // The title of the active window when it belongs to this process and is not empty.
    std::optional<std::string> focusedWindowTitle(std::int32_t pid);
    void handleChange(platform::ActiveWindowSource::Change change);

    platform::ActiveWindowSource& source_;
    const std::string ownBundleID_;
    AppChangedHandler onActiveAppChanged_;
    AppInfo currentApp_{"", "General", std::nullopt};
    std::optional<std::int32_t> currentPID_;
    std::optional<std::int32_t> observedBrowserPID_;
    bool monitoring_ = false;
};

} // namespace slatewick::input
