#pragma once

#include "platform/Subscription.hpp"

#include <functional>

namespace slatewick::shell {

// What the tray and the window menu need of the update checker.
class UpdateChecking {
public:
    struct State {
        // False until the update service was started: no update item is shown.
        bool supported = false;
        bool canCheckForUpdates = false;
        bool checking = false;
        friend bool operator==(const State&, const State&) = default;
    };

    virtual ~UpdateChecking() = default;
    virtual State menuState() const = 0;
    virtual void checkForUpdates() = 0;
    // Main thread; `changed` runs after every change of menuState().
    [[nodiscard]] virtual platform::Subscription subscribe(std::function<void()> changed) = 0;
};

} // namespace slatewick::shell
