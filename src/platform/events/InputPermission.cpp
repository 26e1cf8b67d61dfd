#include "platform/events/InputPermission.hpp"

#include "platform/WindowSystemChoice.hpp"
#include "platform/events/x11/XConnection.hpp"

#include <unistd.h>

namespace slatewick::platform::events {

InputPermission probeInputPermission(const std::string& display, const std::string& uinputPath) {
    InputPermission permission;
    permission.uinputWritable = ::access(uinputPath.c_str(), W_OK) == 0;
    if (chooseWindowSystem(display).system == WindowSystem::gnomeWayland) {
        // The compositor's remote desktop takes pointer, buttons and keys; reaching its
        // services is all the permission it asks for.
        permission.xtest = true;
        return permission;
    }
    try {
        permission.xtest = x11::XConnection(display).hasXTest();
    } catch (const x11::XConnectionError&) {
        permission.xtest = false;
    }
    return permission;
}

} // namespace slatewick::platform::events
