#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/Observable.hpp"
#include "protocol/json/JsonValue.hpp"
#include "shell/update/UpdateServicing.hpp"
#include "shell/update/UpdateState.hpp"

#include <memory>
#include <optional>
#include <string>

namespace slatewick::shell::update {

// The update item of the tray and the main menu: hidden (nothing) until the service has
// started; otherwise enabled unless a check cannot start now or one is running.
struct UpdateMenuItem {
    std::string titleKey;
    bool enabled = false;

    friend bool operator==(const UpdateMenuItem&, const UpdateMenuItem&) = default;
};

// The application's model of updating: one observable UpdateState folded from the service's
// events, and the two things the user can do. Main thread only.
class UpdateChecker {
public:
    UpdateChecker(platform::MainExecutor& executor, UpdateServicing& service);
    ~UpdateChecker();
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Observers hear of every change on the main thread (the tray item and the page).
    platform::Observable<UpdateState>& state() { return state_; }
    UpdateState currentState() const { return state_.get(); }

    void startUpdates();
    void checkForUpdates();
    void setAutomaticallyChecks(bool enabled);
    void applyEvent(const UpdateServiceEvent& event);

    // The state as the page receives it; absent fields are left out, never null.
    static protocol::json::Json stateDictionary(const UpdateState& state);
    static std::optional<UpdateMenuItem> menuItem(const UpdateState& state);

private:
    platform::Observable<UpdateState> state_;
    UpdateServicing& service_;
    // The service's handler holds this weakly, so events after destruction do nothing.
    std::shared_ptr<UpdateChecker*> self_ = std::make_shared<UpdateChecker*>(this);
};

} // namespace slatewick::shell::update
