#include "CoordinatorAssembly.hpp"

namespace slatewick::app {

CoordinatorAssembly::CoordinatorAssembly(platform::MainExecutor& executor,
                                         platform::DefaultsStore& defaults)
    : settingsStore_(defaults), platform_(session::makePlatformDependencies(executor)),
      coordinator_(session::HostUSBCoordinator::create(platform_->coordinatorDependencies(
          settingsStore_, session::HostUSBCoordinator::defaultSessionProvider()))) {}

CoordinatorAssembly::~CoordinatorAssembly() {
    coordinator_->shutdown();
    coordinator_.reset();
}

} // namespace slatewick::app
