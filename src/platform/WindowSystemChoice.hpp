#pragma once

#include <memory>
#include <string>

namespace slatewick::platform {

namespace gnome {
class MutterBus;
}

enum class WindowSystem { none, x11, gnomeWayland };

// Which backends serve this session: an X display when one is named; the GNOME compositor when
// the session is Wayland (WAYLAND_DISPLAY) and the compositor's display, screen-cast and
// remote-desktop services answer on the session bus; else the X display of DISPLAY (on GNOME
// that is the compositor's X11 compatibility server, which shows only X11 windows, so it comes
// second).
struct WindowSystemChoice {
    WindowSystem system = WindowSystem::none;
    // For x11: the display to open (empty: $DISPLAY).
    std::string displayName;
    // For gnomeWayland: the bus the backends share.
    std::shared_ptr<gnome::MutterBus> bus;
    // For none: what is missing, in words for the log and the user.
    std::string problem;
};

WindowSystemChoice chooseWindowSystem(const std::string& displayName = {});

} // namespace slatewick::platform
