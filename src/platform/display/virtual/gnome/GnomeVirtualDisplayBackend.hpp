#pragma once

#include "platform/display/virtual/VirtualDisplayBackend.hpp"

#include <memory>

namespace slatewick::platform::gnome {
class MutterBus;
}

namespace slatewick::platform::display {

// Virtual monitors of the GNOME compositor: each is a virtual screen-cast stream of a
// remote-desktop session of its own, which the compositor turns into a monitor of the size our
// PipeWire consumer asks for, then placed to the right of the desktop. Stopping the session
// removes it; the compositor ending the session or its stream is the system ending the display.
class GnomeVirtualDisplayBackend final : public VirtualDisplayBackend {
public:
    explicit GnomeVirtualDisplayBackend(std::shared_ptr<gnome::MutterBus> bus);

    std::unique_ptr<VirtualDisplay> create(std::int64_t width, std::int64_t height,
                                           double refreshHz,
                                           TerminationHandler onTerminated) override;

private:
    std::shared_ptr<gnome::MutterBus> bus_;
};

} // namespace slatewick::platform::display
