#include "input/AccessibilityPermissionStatus.hpp"

namespace slatewick::input {

std::string_view AccessibilityPermissionStatus::limitation() const {
    if (!permitsInput()) {
        return "no input: neither XTest nor a writable /dev/uinput";
    }
    if (lacksPressureAndTilt()) {
        return "pressure and tilt unavailable: /dev/uinput is not writable";
    }
    return {};
}

AccessibilityPermissionStatus
AccessibilityPermissionStatus::fromDesktop(const platform::events::InputPermission& permission) {
    return {permission.xtest, permission.uinputWritable};
}

AccessibilityPermissionStatus
AccessibilityPermissionStatus::current(const std::string& display, const std::string& uinputPath) {
    return fromDesktop(platform::events::probeInputPermission(display, uinputPath));
}

} // namespace slatewick::input
