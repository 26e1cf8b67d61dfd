#pragma once

// A squeeze or double tap of the pencil. Fields are in wire order.

#include "protocol/ActionPhase.hpp"
#include "protocol/PencilActionKind.hpp"

#include <cstdint>

namespace slatewick::protocol {

struct PencilActionPacket {
    PencilActionKind action = PencilActionKind::squeeze;
    ActionPhase phase = ActionPhase::began;
    std::uint64_t timestampNs = 0;

    friend bool operator==(const PencilActionPacket&, const PencilActionPacket&) = default;
};

} // namespace slatewick::protocol
