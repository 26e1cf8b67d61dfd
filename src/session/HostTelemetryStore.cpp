#include "session/HostTelemetryStore.hpp"

namespace slatewick::session {

HostTelemetryStore::HostTelemetryStore(platform::MainExecutor& executor)
    : droppedVideoFrames(executor, 0), encodedFrameCount(executor, 0), penPacketCount(executor, 0),
      lastPressure(executor, 0.0F), lastMappedPressure(executor, 0.0F), lastRollDeg(executor, 0.0),
      hasPostEventAccess(executor, false), isAXTrusted(executor, false) {}

void HostTelemetryStore::updatePermissionFlags(bool postEventAllowed, bool axTrusted) {
    hasPostEventAccess.set(postEventAllowed);
    isAXTrusted.set(axTrusted);
}

} // namespace slatewick::session
