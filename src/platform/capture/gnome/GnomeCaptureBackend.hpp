#pragma once

#include "platform/capture/CaptureBackend.hpp"

#include <memory>

namespace slatewick::platform::gnome {
class MutterBus;
}

namespace slatewick::platform::capture {

// Screen capture on the GNOME compositor over PipeWire. A stream of a virtual display of ours
// takes the pictures of that display's own screen-cast stream (the compositor keeps the monitor
// only while it has a consumer); any other monitor is recorded through a remote-desktop
// session of the stream's own. The compositor sends a picture only when something changed, so a
// still screen gives one frame and then none until it changes.
class GnomeCaptureBackend final : public CaptureBackend {
public:
    explicit GnomeCaptureBackend(std::shared_ptr<gnome::MutterBus> bus);

    bool hasPermission() const override;
    std::unique_ptr<CaptureStream> startStream(const StreamSettings& settings,
                                               StreamCallbacks callbacks) override;

private:
    std::shared_ptr<gnome::MutterBus> bus_;
};

} // namespace slatewick::platform::capture
