#pragma once

#include "platform/Subscription.hpp"

#include <functional>
#include <nlohmann/json.hpp>

namespace slatewick::shell {

// What the page bridge needs of the update checker: its state as the page reads it, and the
// two things a user can ask of it. Main thread only.
class PageUpdateChecker {
public:
    virtual ~PageUpdateChecker() = default;

    // The current state as the page's JSON object ("status", "availableVersion", ...).
    virtual nlohmann::json stateDictionary() const = 0;
    // A release was found and is not installed yet (available, downloading, readyToInstall).
    virtual bool hasPendingUpdate() const = 0;
    // Called on the main thread after each later change of the state, not for the current one.
    [[nodiscard]] virtual platform::Subscription
    subscribeToStateChanges(std::function<void()> onChange) = 0;

    virtual void checkForUpdates() = 0;
    virtual void setAutomaticallyChecks(bool enabled) = 0;
};

} // namespace slatewick::shell
