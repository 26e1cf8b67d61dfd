#include "session/PlatformDependencies.hpp"

#include "input/HostApplicationID.hpp"
#include "platform/activewindow/ActiveWindowSourceFactory.hpp"
#include "platform/display/virtual/VirtualDisplayBackend.hpp"
#include "platform/encode/CompressionSession.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/USBMuxClient.hpp"

#include <cstdlib>
#include <utility>

namespace slatewick::session {
namespace {

// A malformed override is kept out of the path here; the client reads the variable again
// and reports it when a session starts, where the user sees it.
std::string usbmuxdSocketPath() {
    const std::string standard(transport::USBMuxFraming::defaultSocketPath);
    try {
        return transport::USBMuxClient::resolveSocketPath(standard,
                                                          std::getenv("USBMUXD_SOCKET_ADDRESS"));
    } catch (const transport::DisplayTransportError&) {
        return standard;
    }
}

} // namespace

std::unique_ptr<PlatformDependencies> makePlatformDependencies(platform::MainExecutor& executor,
                                                               const std::string& displayName,
                                                               const platform::Clock& clock) {
    auto deps = std::make_unique<PlatformDependencies>(executor, clock);
    const std::string shownName = displayName.empty() ? "$DISPLAY" : displayName;
    try {
        deps->displayList = platform::display::makeDisplayListBackend(displayName, executor);
    } catch (const std::exception& error) {
        throw PlatformUnavailableError("the display list of " + shownName + ": " + error.what());
    }
    if (!deps->displayList) {
        throw PlatformUnavailableError("no display to list (DISPLAY is not set)");
    }
    deps->displayManager =
        std::make_unique<pipeline::PlatformDisplayManager>(*deps->displayList, executor);
    deps->virtualDisplayController = std::make_unique<pipeline::PlatformVirtualDisplayController>(
        executor, platform::display::makeVirtualDisplayBackend(displayName));
    // The display we create is listed under a temporary id until the list is read again, as a
    // display whose own UUID is not readable yet.
    deps->virtualDisplayController->setOnDisplayCreated(
        [manager = deps->displayManager.get()](const pipeline::VirtualDisplayHandle& handle) {
            manager->noteCreatedDisplay(handle.displayID);
        });

    deps->captureBackend = platform::capture::makeCaptureBackend(displayName);
    if (!deps->captureBackend) {
        throw PlatformUnavailableError("no screen to capture on " + shownName);
    }
    deps->captureEngine = std::make_unique<pipeline::PlatformScreenCaptureEngine>(
        *deps->captureBackend, *deps->displayManager, executor, clock);
    deps->encoder = std::make_shared<pipeline::RealTimeVideoEncoder>(
        platform::encode::makeCompressionSessionFactory(),
        pipeline::RealTimeVideoEncoder::Options{});

    try {
        deps->posters = platform::events::makeEventPosters(displayName);
    } catch (const std::exception& error) {
        throw PlatformUnavailableError("input on " + shownName + ": " + error.what());
    }
    deps->cgInjector = std::make_unique<input::CGEventInjector>(
        input::CGEventInjector::defaultDeviceID, *deps->posters.pointer,
        [&clock] { return static_cast<double>(clock.uptimeNow()) / 1e9; });
    deps->keyboardInjector = std::make_unique<input::KeyboardEventInjector>(*deps->posters.keys);
    deps->activeWindowSource = platform::makeActiveWindowSource(executor, displayName);
    deps->frontmostAppMonitor = std::make_unique<input::ActiveWindowAppMonitor>(
        *deps->activeWindowSource, std::string(input::hostApplicationID));

    deps->usbmuxdSocketPath = usbmuxdSocketPath();
    deps->permissionProvider = HostUSBCoordinator::desktopPermissionProvider(
        [capture = deps->captureBackend.get()] { return capture->hasPermission(); }, displayName);
    return deps;
}

HostUSBCoordinator::Dependencies PlatformDependencies::coordinatorDependencies(
    HostSettingsStore& settingsStore, HostUSBCoordinator::SessionProvider sessionProvider) const {
    return {
        .executor = executor,
        .clock = clock,
        .settingsStore = settingsStore,
        .encoder = encoder,
        .cgInjector = *cgInjector,
        .keyboardInjector = *keyboardInjector,
        .frontmostAppMonitor = *frontmostAppMonitor,
        .displayManager = *displayManager,
        .virtualDisplayController = *virtualDisplayController,
        .captureEngine = *captureEngine,
        .sessionProvider = std::move(sessionProvider),
        .permissionProvider = permissionProvider,
        .usbmuxdSocketPath = usbmuxdSocketPath,
        .heartbeatTimeout = HostUSBCoordinator::standardHeartbeatTimeout,
        .deviceEventStreamProvider = {},
        .standbySocketProvider = {},
        .modelCacheDefaults = nullptr,
        .computerName = {},
        .processHostName = {},
    };
}

} // namespace slatewick::session
