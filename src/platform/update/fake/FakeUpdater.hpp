#pragma once

#include "platform/update/Updater.hpp"

#include <map>
#include <memory>
#include <vector>

namespace slatewick::platform::update {

// An updater whose properties and failures the test sets; it records the calls it receives.
// The test drives the delegate directly through `delegate`.
class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(UpdaterDelegate& delegate) : delegate(delegate) {}

    std::optional<UpdaterError> start() override {
        ++startCount;
        return startError;
    }
    void checkForUpdates() override { ++checkCount; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automaticChecks; }
    void setAutomaticallyChecksForUpdates(bool enabled) override {
        automaticChecksRequests.push_back(enabled);
        set(automaticChecks, enabled, UpdaterProperty::automaticallyChecksForUpdates);
    }
    std::optional<Date> lastUpdateCheckDate() const override { return lastCheck; }

    Subscription observe(UpdaterProperty property, std::function<void()> handler) override {
        auto shared = std::make_shared<std::function<void()>>(std::move(handler));
        observers.emplace(property, shared);
        (*shared)();
        return Subscription(shared);
    }

    // Changes a property the way the real updater does: value first, then its observers.
    template <typename T> void set(T& field, T value, UpdaterProperty property) {
        field = std::move(value);
        const auto [first, last] = observers.equal_range(property);
        for (auto it = first; it != last; ++it) {
            if (const auto handler = it->second.lock()) {
                (*handler)();
            }
        }
    }

    UpdaterDelegate& delegate;
    std::optional<UpdaterError> startError;
    bool canCheck = true;
    bool automaticChecks = true;
    std::optional<Date> lastCheck;
    int startCount = 0;
    int checkCount = 0;
    std::vector<bool> automaticChecksRequests;
    std::multimap<UpdaterProperty, std::weak_ptr<std::function<void()>>> observers;
};

} // namespace slatewick::platform::update
