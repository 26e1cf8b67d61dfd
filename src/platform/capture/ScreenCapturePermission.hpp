#pragma once

#include <string>

namespace slatewick::platform::capture {

// Whether this process can read the screen, and in a sentence why not.
struct ScreenCapturePermission {
    bool allowed = false;
    std::string note;
};

// Opens the X display (empty: $DISPLAY) and reads one pixel of its root window; never prompts.
// Any thread.
ScreenCapturePermission probeScreenCapture(const std::string& display = {});

} // namespace slatewick::platform::capture
