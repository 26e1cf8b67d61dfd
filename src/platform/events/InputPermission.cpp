#include "platform/events/InputPermission.hpp"

#include "platform/events/x11/XConnection.hpp"

#include <unistd.h>

namespace slatewick::platform::events {

InputPermission probeInputPermission(const std::string& display, const std::string& uinputPath) {
    InputPermission permission;
    permission.uinputWritable = ::access(uinputPath.c_str(), W_OK) == 0;
    try {
        permission.xtest = x11::XConnection(display).hasXTest();
    } catch (const x11::XConnectionError&) {
        permission.xtest = false;
    }
    return permission;
}

} // namespace slatewick::platform::events
