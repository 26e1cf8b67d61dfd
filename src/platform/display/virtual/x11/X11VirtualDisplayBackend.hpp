#pragma once

#include "platform/display/virtual/VirtualDisplayBackend.hpp"

#include <string>

namespace slatewick::platform::display {

// Virtual displays of an X server through RandR, on a connection of each display's own (whose
// events tell when another client ends it). Where the server has a disconnected output with a
// free CRTC (virtual outputs of real drivers, the dummy driver), a new mode of the requested
// size is put on it; otherwise the screen grows and an RandR 1.5 monitor covers the new area.
class X11VirtualDisplayBackend final : public VirtualDisplayBackend {
public:
    // An empty name means $DISPLAY.
    explicit X11VirtualDisplayBackend(std::string displayName = {});

    std::unique_ptr<VirtualDisplay> create(std::int64_t width, std::int64_t height,
                                           double refreshHz,
                                           TerminationHandler onTerminated) override;

private:
    std::string displayName_;
};

// What an X11 virtual display changed on the server, for diagnostics and tests.
class X11VirtualDisplay : public VirtualDisplay {
public:
    // The output and CRTC driving the display, or 0 for a monitor over a grown screen.
    virtual std::uint32_t outputID() const = 0;
    virtual std::uint32_t crtcID() const = 0;
};

} // namespace slatewick::platform::display
