#pragma once

// Answer to a ping: its fields copied, plus the host's uptime in nanoseconds when answering. Fields
// are in wire order.

#include <cstdint>

namespace slatewick::protocol {

struct PongPacket {
    std::uint64_t seq = 0;
    std::uint64_t clientTimestampNs = 0;
    std::uint64_t serverTimestampNs = 0;

    friend bool operator==(const PongPacket&, const PongPacket&) = default;
};

} // namespace slatewick::protocol
