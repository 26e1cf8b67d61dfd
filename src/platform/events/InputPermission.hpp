#pragma once

#include <string>

namespace slatewick::platform::events {

// What this process may use to inject input: XTest on the X display (pointer, buttons and
// keys) and a writable /dev/uinput (a tablet with pressure and tilt). Either one permits
// input; without uinput the pen loses pressure and tilt.
struct InputPermission {
    bool xtest = false;
    bool uinputWritable = false;

    bool permitsInput() const { return xtest || uinputWritable; }
    friend bool operator==(const InputPermission&, const InputPermission&) = default;
};

// Probed every call: the display named by `display` (empty: $DISPLAY) is opened to ask for
// XTest, and `uinputPath` is tested for writing.
InputPermission probeInputPermission(const std::string& display = {},
                                     const std::string& uinputPath = "/dev/uinput");

} // namespace slatewick::platform::events
