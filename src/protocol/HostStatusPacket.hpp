#pragma once

// Whether the host can post input events. Fields are in wire order.

namespace slatewick::protocol {

struct HostStatusPacket {
    bool inputInjectionReady = false;

    friend bool operator==(const HostStatusPacket&, const HostStatusPacket&) = default;
};

} // namespace slatewick::protocol
