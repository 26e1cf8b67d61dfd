#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/Observable.hpp"
#include "platform/Subscription.hpp"

#include <cstdint>
#include <functional>

namespace slatewick::session {

// The live counters and input-permission flags the web page can show. Each property notifies
// its subscribers only when a new value differs from the held one. Main thread only.
class HostTelemetryStore final {
public:
    explicit HostTelemetryStore(platform::MainExecutor& executor);
    HostTelemetryStore(const HostTelemetryStore&) = delete;
    HostTelemetryStore& operator=(const HostTelemetryStore&) = delete;

    // Assigned only by the telemetry publication of the coordinator.
    platform::Observable<std::uint64_t> droppedVideoFrames;
    platform::Observable<std::uint64_t> encodedFrameCount;
    platform::Observable<std::uint64_t> penPacketCount;
    platform::Observable<float> lastPressure;
    platform::Observable<float> lastMappedPressure;
    platform::Observable<double> lastRollDeg;

    platform::Observable<bool> hasPostEventAccess;
    platform::Observable<bool> isAXTrusted;

    void updatePermissionFlags(bool postEventAllowed, bool axTrusted);

    // One call per change of any counter or flag, on the main executor; for readers of the
    // whole store such as the page's telemetry tick.
    [[nodiscard]] platform::Subscription subscribeToChanges(std::function<void()> handler);
};

} // namespace slatewick::session
