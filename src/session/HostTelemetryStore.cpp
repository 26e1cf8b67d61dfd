#include "session/HostTelemetryStore.hpp"

#include <memory>
#include <vector>

namespace slatewick::session {

HostTelemetryStore::HostTelemetryStore(platform::MainExecutor& executor)
    : droppedVideoFrames(executor, 0), encodedFrameCount(executor, 0), penPacketCount(executor, 0),
      lastPressure(executor, 0.0F), lastMappedPressure(executor, 0.0F), lastRollDeg(executor, 0.0),
      hasPostEventAccess(executor, false), isAXTrusted(executor, false) {}

void HostTelemetryStore::updatePermissionFlags(bool postEventAllowed, bool axTrusted) {
    hasPostEventAccess.set(postEventAllowed);
    isAXTrusted.set(axTrusted);
}

platform::Subscription HostTelemetryStore::subscribeToChanges(std::function<void()> handler) {
    const auto shared = std::make_shared<std::function<void()>>(std::move(handler));
    const auto notify = [shared](const auto&) {
        (*shared)();
    };
    auto subscriptions = std::make_shared<std::vector<platform::Subscription>>();
    subscriptions->push_back(droppedVideoFrames.subscribe(notify));
    subscriptions->push_back(encodedFrameCount.subscribe(notify));
    subscriptions->push_back(penPacketCount.subscribe(notify));
    subscriptions->push_back(lastPressure.subscribe(notify));
    subscriptions->push_back(lastMappedPressure.subscribe(notify));
    subscriptions->push_back(lastRollDeg.subscribe(notify));
    subscriptions->push_back(hasPostEventAccess.subscribe(notify));
    subscriptions->push_back(isAXTrusted.subscribe(notify));
    return platform::Subscription(std::move(subscriptions));
}

} // namespace slatewick::session
