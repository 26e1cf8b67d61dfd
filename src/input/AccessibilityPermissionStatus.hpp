#pragma once

namespace slatewick::input {

// Whether the process may inject input: accessibility trust, or the narrower right to post
// events. Either one is enough.
struct AccessibilityPermissionStatus {
    bool axTrusted = false;
    bool postEventAllowed = false;

    bool permitsInput() const { return axTrusted || postEventAllowed; }

    friend bool operator==(const AccessibilityPermissionStatus&,
                           const AccessibilityPermissionStatus&) = default;
};

} // namespace slatewick::input
