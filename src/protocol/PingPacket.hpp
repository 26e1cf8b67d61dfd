#pragma once

// Round-trip probe from the tablet. Fields are in wire order.

#include <cstdint>

namespace slatewick::protocol {

struct PingPacket {
    std::uint64_t seq = 0;
    std::uint64_t clientTimestampNs = 0;

    friend bool operator==(const PingPacket&, const PingPacket&) = default;
};

} // namespace slatewick::protocol
