#pragma once

#include "platform/display/virtual/VirtualDisplayBackend.hpp"

#include <string>

namespace slatewick::platform::display {

// Virtual displays of an X server through RandR, on a connection of each display's own (whose
// events tell when another client ends it), each an RandR 1.5 monitor named "Slatewick Nova"
// with the iPad's physical size. Where the server has a disconnected output with a free CRTC
// (virtual outputs of real drivers, the dummy driver), a new mode of the requested size is put
// on it. On a virtual framebuffer (Xvfb) without one, the screen grows, its one CRTC takes a mode
// over all of it (the pointer only goes where a CRTC shows) and two monitors split it into the
// main display and ours. Other servers refuse. Constructing the backend clears what a host that
// died left on the server. On a free output, the offered modes are added to the output after
// the one it shows.
class X11VirtualDisplayBackend final : public VirtualDisplayBackend {
public:
    // An empty name means $DISPLAY.
    explicit X11VirtualDisplayBackend(std::string displayName = {});

    void offerModes(std::vector<VirtualDisplaySize> modes) override { offered_ = std::move(modes); }
    std::unique_ptr<VirtualDisplay> create(std::int64_t width, std::int64_t height,
                                           double refreshHz,
                                           TerminationHandler onTerminated) override;

private:
    std::string displayName_;
    std::vector<VirtualDisplaySize> offered_;
};

// What an X11 virtual display changed on the server, for diagnostics and tests.
class X11VirtualDisplay : public VirtualDisplay {
public:
    // The output driving the display, or 0 for a part of a grown framebuffer; the CRTC that
    // shows it (for a grown framebuffer, the screen's own one).
    virtual std::uint32_t outputID() const = 0;
    virtual std::uint32_t crtcID() const = 0;
};

} // namespace slatewick::platform::display
