#pragma once

#include "platform/display/DisplayListBackend.hpp"

#include <memory>

namespace slatewick::platform::gnome {
class MutterBus;
}

namespace slatewick::platform::display {

// The GNOME compositor's monitors through its display configuration service: the logical
// monitors of GetCurrentState, re-read when it signals MonitorsChanged.
class GnomeDisplayListBackend final : public DisplayListBackend {
public:
    GnomeDisplayListBackend(std::shared_ptr<gnome::MutterBus> bus, MainExecutor& executor);
    ~GnomeDisplayListBackend() override;
    GnomeDisplayListBackend(const GnomeDisplayListBackend&) = delete;
    GnomeDisplayListBackend& operator=(const GnomeDisplayListBackend&) = delete;

    std::vector<MonitorDescription> monitors() override;
    void setNotices(TopologyNotices notices) override;

private:
    struct State;
    std::shared_ptr<gnome::MutterBus> bus_;
    std::shared_ptr<State> state_;
    unsigned subscription_ = 0;
};

} // namespace slatewick::platform::display
