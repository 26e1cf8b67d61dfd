// The host becoming the active application. The user may have pressed keys, held the pen or
// changed permissions in another application meanwhile, so nothing of what was under way is
// trusted any more and the permissions are read again at once.

#include "session/HostUSBCoordinator.hpp"

#include "core/KnownBrowsers.hpp"

namespace slatewick::session {

void HostUSBCoordinator::watchAppActivation() {
    appActiveTask_ = applicationActive.subscribe([weak = weak_from_this()](bool active) {
        if (!active) {
            return;
        }
        if (const auto self = weak.lock()) {
            self->handleApplicationDidBecomeActive();
        }
    });
}

void HostUSBCoordinator::handleApplicationDidBecomeActive() {
    // After the shutdown the monitor is stopped: watching a browser would start it again.
    if (shuttingDown_) {
        return;
    }
    refuseEarlierInput();
    resetInputDevices();
    const auto pid = frontmostAppMonitor_.currentPID();
    if (pid && core::isBrowser(frontmostAppMonitor_.currentApp().bundleIdentifier)) {
        frontmostAppMonitor_.observeBrowser(*pid);
    }
    checkPermissions();
}

} // namespace slatewick::session
