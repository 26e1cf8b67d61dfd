#pragma once

#include <string>

namespace slatewick::platform::events {

// What this process may use to inject input: the desktop's own injection of pointer, buttons
// and keys (XTest on an X display, the remote desktop of the GNOME compositor on Wayland) and a
// writable /dev/uinput (a tablet with pressure and tilt). Either one permits input; without
// uinput the pen loses pressure and tilt.
struct InputPermission {
    // The desktop's pointer and keys (named after the X11 extension that came first).
    bool xtest = false;
    bool uinputWritable = false;

    bool permitsInput() const { return xtest || uinputWritable; }
    friend bool operator==(const InputPermission&, const InputPermission&) = default;
};

// Probed every call: on GNOME Wayland the compositor's services answering count as allowed;
// otherwise the display named by `display` (empty: $DISPLAY) is opened to ask for XTest.
// `uinputPath` is tested for writing.
InputPermission probeInputPermission(const std::string& display = {},
                                     const std::string& uinputPath = "/dev/uinput");

} // namespace slatewick::platform::events
