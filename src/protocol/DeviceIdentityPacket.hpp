#pragma once

// Who the tablet is. The pixel sizes travel only as a pair; on the wire each is a u32. Fields are
// in wire order.

#include <cstdint>
#include <optional>
#include <string>

namespace slatewick::protocol {

struct DeviceIdentityPacket {
    std::string machineIdentifier;
    std::optional<std::int64_t> screenPixelWidth;
    std::optional<std::int64_t> screenPixelHeight;

    friend bool operator==(const DeviceIdentityPacket&, const DeviceIdentityPacket&) = default;
};

} // namespace slatewick::protocol
