#pragma once

#include "pipeline/DisplayManager.hpp"
#include "platform/Observable.hpp"
#include "platform/Timer.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace slatewick::platform {
class MainExecutor;
}
namespace slatewick::platform::display {
class DisplayListBackend;
}

namespace slatewick::pipeline {

// The display list over the window system's monitors. A display whose UUID cannot be read yet
// gets a temporary "SESSION-" id; the list is re-read once 0.5 s later, and once the UUID is
// readable the pair (temporary id, UUID) is reported through onUUIDResolved.
class PlatformDisplayManager final : public DisplayManager {
public:
    using RandomUUID = std::function<std::string()>;

    // Reads the list once, then listens for reconfiguration notices. randomUUID makes the
    // upper-case version 4 UUID text of a temporary id (a fresh random one when empty).
    PlatformDisplayManager(platform::display::DisplayListBackend& backend,
                           platform::MainExecutor& executor, RandomUUID randomUUID = {});
    ~PlatformDisplayManager() override;
    PlatformDisplayManager(const PlatformDisplayManager&) = delete;
    PlatformDisplayManager& operator=(const PlatformDisplayManager&) = delete;

    std::vector<ActiveDisplayInfo> displays() const override;
    void refreshDisplays() override;
    void setOnUUIDResolved(UUIDResolvedHandler handler) override;
    void setOnTopologyWillChange(TopologyHandler handler) override;
    void setOnTopologyChange(TopologyHandler handler) override;

    // The host has just created this display: its UUID counts as not yet readable until it
    // has been listed once, so it starts under a temporary id that the retry resolves.
    void noteCreatedDisplay(std::uint32_t displayID);

    // Observers receive every changed list and every empty one.
    platform::Observable<std::vector<ActiveDisplayInfo>>& observableDisplays() { return displays_; }

private:
    struct Alive {};

    void scheduleRetry();

    platform::display::DisplayListBackend& backend_;
    platform::MainExecutor& executor_;
    RandomUUID randomUUID_;
    platform::Observable<std::vector<ActiveDisplayInfo>> displays_;
    UUIDResolvedHandler onUUIDResolved_;
    TopologyHandler onTopologyWillChange_;
    TopologyHandler onTopologyChange_;
    std::map<std::uint32_t, std::string> temporaryIDs_;
    std::set<std::uint32_t> justCreated_;
    bool retryPending_ = false;
    // Held weakly by queued work, so work that outlives the manager does nothing.
    std::shared_ptr<Alive> alive_ = std::make_shared<Alive>();
};

} // namespace slatewick::pipeline
