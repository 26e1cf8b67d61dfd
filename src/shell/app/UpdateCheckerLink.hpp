#pragma once

#include "shell/bridge/PageUpdateChecker.hpp"
#include "shell/tray/UpdateChecking.hpp"
#include "shell/update/UpdateChecker.hpp"

namespace slatewick::shell {

// The update checker as the tray, the window menu and the page bridge see it. Main thread only.
class UpdateCheckerLink final : public UpdateChecking, public PageUpdateChecker {
public:
    explicit UpdateCheckerLink(update::UpdateChecker& checker) : checker_(checker) {}

    State menuState() const override;
    void checkForUpdates() override { checker_.checkForUpdates(); }
    [[nodiscard]] platform::Subscription subscribe(std::function<void()> changed) override;

    nlohmann::json stateDictionary() const override;
    bool hasPendingUpdate() const override;
    [[nodiscard]] platform::Subscription
    subscribeToStateChanges(std::function<void()> onChange) override;
    void setAutomaticallyChecks(bool enabled) override { checker_.setAutomaticallyChecks(enabled); }

private:
    update::UpdateChecker& checker_;
};

} // namespace slatewick::shell
