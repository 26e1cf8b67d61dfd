#pragma once

// Text typed on the tablet. Fields are in wire order.

#include <string>

namespace slatewick::protocol {

struct TextInputPacket {
    std::string text;

    friend bool operator==(const TextInputPacket&, const TextInputPacket&) = default;
};

} // namespace slatewick::protocol
