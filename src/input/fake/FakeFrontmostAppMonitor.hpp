#pragma once

#include "input/FrontmostAppMonitor.hpp"

#include <utility>
#include <vector>

namespace slatewick::input {

// A frontmost application the test sets by hand; the desktop's frontmost application is the
// same one unless the test sets `frontmost` apart.
class FakeFrontmostAppMonitor final : public FrontmostAppMonitor {
public:
    AppInfo app{"com.example.paint", "Paint", std::nullopt};
    std::optional<std::int32_t> pid = 4242;
    std::string own{"com.tallowfen.SlatewickNova"};
    AppChangedHandler onActiveAppChanged;
    bool monitoring = false;
    std::vector<std::int32_t> observedBrowsers;
    // Overrides what frontmostApplication reports.
    std::optional<std::optional<RunningApp>> frontmost;

    void setOnActiveAppChanged(AppChangedHandler handler) override {
        onActiveAppChanged = std::move(handler);
    }
    AppInfo currentApp() const override { return app; }
    std::optional<std::int32_t> currentPID() const override { return pid; }
    const std::string& ownBundleID() const override { return own; }
    void startMonitoring() override { monitoring = true; }
    void stopMonitoring() override { monitoring = false; }
    void observeBrowser(std::int32_t processID) override { observedBrowsers.push_back(processID); }
    void stopObservingBrowser() override {}
    std::optional<RunningApp> frontmostApplication() override {
        if (frontmost) {
            return *frontmost;
        }
        return RunningApp{app.bundleIdentifier, app.appName, pid};
    }
    void handleActivation(const std::string& bundleID, const std::string& appName,
                          std::optional<std::int32_t> processID,
                          std::optional<std::string> windowTitle) override {
        if (isEligibleApp(bundleID, own)) {
            activate({bundleID, appName, std::move(windowTitle)}, processID);
        }
    }
    AppInfo refreshWindowTitle() override { return app; }

    // The user brings another application to the front.
    void activate(AppInfo next, std::optional<std::int32_t> nextPID) {
        app = std::move(next);
        pid = nextPID;
        if (onActiveAppChanged) {
            onActiveAppChanged(app);
        }
    }
};

} // namespace slatewick::input
