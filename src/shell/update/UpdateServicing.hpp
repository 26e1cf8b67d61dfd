#pragma once

#include "platform/update/Updater.hpp"
#include "shell/update/UpdateServiceEvent.hpp"

#include <functional>
#include <optional>

namespace slatewick::shell::update {

// What the update checker uses of the update service.
class UpdateServicing {
public:
    using EventHandler = std::function<void(const UpdateServiceEvent&)>;

    virtual ~UpdateServicing() = default;

    // An empty handler clears it; events are dropped while there is none.
    virtual void setOnEvent(EventHandler handler) = 0;
    [[nodiscard]] virtual std::optional<platform::update::UpdaterError> startUpdater() = 0;
    virtual void requestCheck() = 0;
    virtual void setAutomaticChecks(bool enabled) = 0;
};

} // namespace slatewick::shell::update
