#pragma once

#include "platform/DefaultsStore.hpp"
#include "platform/MainExecutor.hpp"
#include "session/HostSettingsStore.hpp"
#include "session/HostUSBCoordinator.hpp"
#include "session/PlatformDependencies.hpp"

#include <memory>

namespace slatewick::app {

// The coordinator over this desktop's real backends, and everything it borrows. The
// coordinator is shut down and released first, before what it refers to.
class CoordinatorAssembly {
public:
    // Needs a display ($DISPLAY); throws when a backend cannot be opened.
    CoordinatorAssembly(platform::MainExecutor& executor, platform::DefaultsStore& defaults);
    ~CoordinatorAssembly();
    CoordinatorAssembly(const CoordinatorAssembly&) = delete;
    CoordinatorAssembly& operator=(const CoordinatorAssembly&) = delete;

    const std::shared_ptr<session::HostUSBCoordinator>& coordinator() const { return coordinator_; }
    session::HostSettingsStore& settingsStore() { return settingsStore_; }
    session::PlatformDependencies& platform() { return *platform_; }

private:
    session::HostSettingsStore settingsStore_;
    std::unique_ptr<session::PlatformDependencies> platform_;
    // Last: released first, while everything it borrows still exists.
    std::shared_ptr<session::HostUSBCoordinator> coordinator_;
};

} // namespace slatewick::app
