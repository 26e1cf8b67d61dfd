#pragma once

#include "core/WorkspaceConfig.hpp"
#include "protocol/DeviceIdentityPacket.hpp"
#include "session/HostSettings.hpp"

#include <functional>
#include <optional>
#include <string>

namespace slatewick::session {

// The coordinator's work that is built beside the session road rather than on it: device and
// standby presence and permission polling. The coordinator calls each at the point of the session
// road that needs it; all calls are on the main thread. There is deliberately no default: a program
// that has not wired one in does not build, and a test records every call.
class CoordinatorExtensions {
public:
    virtual ~CoordinatorExtensions() = default;

    // Looks for an attached iPad and opens the standby link to it.
    virtual void probeStandby() = 0;
    // Starts (or stops) following usbmuxd's attach and detach events.
    virtual void startDevicePresence() = 0;
    virtual void stopDevicePresence() = 0;
    // (Re)schedules the permission poll for the current state; stops it when none is needed.
    virtual void schedulePermissionPoll() = 0;
    virtual void cancelPermissionPoll() = 0;
    // Reads the permissions off the main thread and applies them.
    virtual void checkPermissions() = 0;
    // Model cache, the iPad's screen size and the published model name.
    virtual void recordDeviceIdentity(const protocol::DeviceIdentityPacket& identity,
                                      const std::optional<std::string>& serialNumber) = 0;
    // The workspace document as the iPad gets it (with this Mac's host name).
    virtual core::WorkspaceConfig currentClientWorkspaceConfig() = 0;
};

} // namespace slatewick::session
