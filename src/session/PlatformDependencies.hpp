#pragma once

#include "input/ActiveWindowAppMonitor.hpp"
#include "input/CGEventInjector.hpp"
#include "input/KeyboardEventInjector.hpp"
#include "pipeline/PlatformDisplayManager.hpp"
#include "pipeline/PlatformScreenCaptureEngine.hpp"
#include "pipeline/PlatformVirtualDisplayController.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "platform/Clock.hpp"
#include "platform/MainExecutor.hpp"
#include "platform/activewindow/ActiveWindowSource.hpp"
#include "platform/capture/CaptureBackend.hpp"
#include "platform/display/DisplayListBackend.hpp"
#include "platform/events/EventPosterFactory.hpp"
#include "session/HostUSBCoordinator.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace slatewick::session {

// The desktop the host runs on could not give one of the facilities the coordinator needs;
// what() names it.
class PlatformUnavailableError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Everything the coordinator takes from the desktop, built once and owned here. Fields are
// destroyed in reverse order, so each user goes before what it uses; the coordinator built on
// them must be gone before this is.
struct PlatformDependencies {
    PlatformDependencies(platform::MainExecutor& executor, const platform::Clock& clock)
        : executor(executor), clock(clock) {}
    PlatformDependencies(const PlatformDependencies&) = delete;
    PlatformDependencies& operator=(const PlatformDependencies&) = delete;

    platform::MainExecutor& executor;
    const platform::Clock& clock;
    std::unique_ptr<platform::display::DisplayListBackend> displayList;
    std::unique_ptr<pipeline::PlatformDisplayManager> displayManager;
    std::unique_ptr<pipeline::PlatformVirtualDisplayController> virtualDisplayController;
    std::unique_ptr<platform::capture::CaptureBackend> captureBackend;
    std::unique_ptr<pipeline::PlatformScreenCaptureEngine> captureEngine;
    std::shared_ptr<pipeline::RealTimeVideoEncoder> encoder;
    platform::events::EventPosters posters;
    std::unique_ptr<input::CGEventInjector> cgInjector;
    std::unique_ptr<input::KeyboardEventInjector> keyboardInjector;
    std::unique_ptr<platform::ActiveWindowSource> activeWindowSource;
    std::unique_ptr<input::ActiveWindowAppMonitor> frontmostAppMonitor;
    std::string usbmuxdSocketPath;
    HostUSBCoordinator::PermissionProvider permissionProvider;

    // The coordinator's dependencies over these, with what the program itself owns.
    HostUSBCoordinator::Dependencies
    coordinatorDependencies(HostSettingsStore& settingsStore,
                            HostUSBCoordinator::SessionProvider sessionProvider) const;
};

// Opens the X display `displayName` (empty: $DISPLAY) for the display list, the virtual
// display, capture, input and the active window, picks this machine's encoder and reads the
// usbmuxd socket path (USBMUXD_SOCKET_ADDRESS overrides the standard one). Throws
// PlatformUnavailableError when there is no display to open.
std::unique_ptr<PlatformDependencies>
makePlatformDependencies(platform::MainExecutor& executor, const std::string& displayName = {},
                         const platform::Clock& clock = platform::Clock::system());

} // namespace slatewick::session
