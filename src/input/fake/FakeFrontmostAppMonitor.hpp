#pragma once

#include "input/FrontmostAppMonitor.hpp"

#include <utility>
#include <vector>

namespace slatewick::input {

class FakeFrontmostAppMonitor final : public FrontmostAppMonitor {
public:
    AppInfo app{"com.example.paint", "Paint", std::nullopt};
    std::optional<std::int32_t> pid = 4242;
    AppChangedHandler onActiveAppChanged;
    bool monitoring = false;
    std::vector<std::int32_t> observedBrowsers;

    void setOnActiveAppChanged(AppChangedHandler handler) override {
        onActiveAppChanged = std::move(handler);
    }
    AppInfo currentApp() const override { return app; }
    std::optional<std::int32_t> currentPID() const override { return pid; }
    void startMonitoring() override { monitoring = true; }
    void stopMonitoring() override { monitoring = false; }
    void observeBrowser(std::int32_t processID) override { observedBrowsers.push_back(processID); }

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
