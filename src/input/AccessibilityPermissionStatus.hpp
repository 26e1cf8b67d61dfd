#pragma once

#include "platform/events/InputPermission.hpp"

#include <string>
#include <string_view>

namespace slatewick::input {

// Whether the process may inject input: accessibility trust, or the narrower right to post
// events. Either one is enough.
//
// On this desktop XTest stands for the trust: it drives the pointer and keys of every
// application, on the same display whose windows the frontmost monitor reads. A writable
// /dev/uinput is the right to post events through a tablet device of our own, the one road
// that carries pressure and tilt. Without it the pen still moves and clicks through XTest.
struct AccessibilityPermissionStatus {
    bool axTrusted = false;
    bool postEventAllowed = false;

    bool permitsInput() const { return axTrusted || postEventAllowed; }
    // Input goes through XTest alone: the pen has no pressure or tilt.
    bool lacksPressureAndTilt() const { return axTrusted && !postEventAllowed; }
    // What a person needs to know, empty when input works fully.
    std::string_view limitation() const;

    static AccessibilityPermissionStatus
    fromDesktop(const platform::events::InputPermission& permission);
    // Probes the display (empty: $DISPLAY) and the uinput device now; any thread, never prompts.
    static AccessibilityPermissionStatus current(const std::string& display = {},
                                                 const std::string& uinputPath = "/dev/uinput");

    friend bool operator==(const AccessibilityPermissionStatus&,
                           const AccessibilityPermissionStatus&) = default;
};

} // namespace slatewick::input
