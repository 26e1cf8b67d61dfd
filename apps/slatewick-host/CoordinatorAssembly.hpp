#pragma once

#include "platform/DefaultsStore.hpp"
#include "platform/MainExecutor.hpp"
#include "protocol/DisplayMode.hpp"
#include "session/HostSettingsStore.hpp"
#include "session/HostUSBCoordinator.hpp"

#include <memory>

namespace slatewick::app {

// The coordinator with the real backends of this desktop, and everything it borrows. The
// coordinator is released first, before what it refers to.
class CoordinatorAssembly {
public:
    virtual ~CoordinatorAssembly() = default;
    virtual const std::shared_ptr<session::HostUSBCoordinator>& coordinator() const = 0;
    virtual session::HostSettingsStore& settingsStore() = 0;
    // The display-mode choice of the menus.
    virtual void setDisplayMode(protocol::DisplayMode mode) = 0;
};

// Needs a display ($DISPLAY); throws when a backend cannot be opened.
std::unique_ptr<CoordinatorAssembly> assembleCoordinator(platform::MainExecutor& executor,
                                                         platform::DefaultsStore& defaults);

} // namespace slatewick::app
