#pragma once

#include "shell/bridge/PageUpdateChecker.hpp"

#include <memory>
#include <vector>

namespace slatewick::shell::fake {

// Holds a state a test sets, and counts what the bridge asked of it.
class FakePageUpdateChecker final : public PageUpdateChecker {
public:
    nlohmann::json stateDictionary() const override { return state; }
    bool hasPendingUpdate() const override { return pending; }
    platform::Subscription subscribeToStateChanges(std::function<void()> onChange) override {
        auto token = std::make_shared<std::function<void()>>(std::move(onChange));
        observers.push_back(token);
        return platform::Subscription(token);
    }
    void checkForUpdates() override { ++checks; }
    void setAutomaticallyChecks(bool enabled) override { automaticChecks.push_back(enabled); }

    // Changes the state and tells the live observers, as the checker does on the main thread.
    void changeState(nlohmann::json next, bool hasPending = false) {
        state = std::move(next);
        pending = hasPending;
        for (const auto& weak : observers) {
            if (const auto observer = weak.lock()) {
                (*observer)();
            }
        }
    }

    nlohmann::json state = {{"status", "idle"}};
    bool pending = false;
    int checks = 0;
    std::vector<bool> automaticChecks;
    std::vector<std::weak_ptr<std::function<void()>>> observers;
};

} // namespace slatewick::shell::fake
