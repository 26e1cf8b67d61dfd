#pragma once

#include "shell/tray/UpdateChecking.hpp"

#include <memory>
#include <vector>

namespace slatewick::shell {

// An update checker whose state a test (or a program without an update service) sets.
class FakeUpdateChecker final : public UpdateChecking {
public:
    State menuState() const override { return state; }
    void checkForUpdates() override { ++checks; }
    platform::Subscription subscribe(std::function<void()> changed) override {
        auto token = std::make_shared<std::function<void()>>(std::move(changed));
        subscribers.push_back(token);
        return platform::Subscription(token);
    }
    void change(State next) {
        state = next;
        for (const auto& weak : subscribers) {
            if (const auto subscriber = weak.lock()) {
                (*subscriber)();
            }
        }
    }

    State state;
    int checks = 0;
    std::vector<std::weak_ptr<std::function<void()>>> subscribers;
};

} // namespace slatewick::shell
