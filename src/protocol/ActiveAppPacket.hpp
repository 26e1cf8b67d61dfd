#pragma once

// The frontmost application on the host. Fields are in wire order.

#include <string>

namespace slatewick::protocol {

struct ActiveAppPacket {
    std::string bundleIdentifier;
    std::string appName;

    friend bool operator==(const ActiveAppPacket&, const ActiveAppPacket&) = default;
};

} // namespace slatewick::protocol
