#pragma once

#include "platform/display/DisplayListBackend.hpp"

#include <memory>
#include <string>

namespace slatewick::platform::display {

// The monitors of an X server through RandR 1.5. Reads on one connection from the main thread;
// a second connection, read on a thread of its own, watches for screen, CRTC and output changes
// and for the root window's ConfigureNotify (the only event a monitor change sends) and hops to
// the main executor with "will change" followed by "changed".
class RandRDisplayBackend final : public DisplayListBackend {
public:
    // Throws std::runtime_error when the server cannot be reached or lacks RandR 1.5.
    RandRDisplayBackend(const std::string& displayName, MainExecutor& executor);
    ~RandRDisplayBackend() override;
    RandRDisplayBackend(const RandRDisplayBackend&) = delete;
    RandRDisplayBackend& operator=(const RandRDisplayBackend&) = delete;

    std::vector<MonitorDescription> monitors() override;
    void setNotices(TopologyNotices notices) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace slatewick::platform::display
