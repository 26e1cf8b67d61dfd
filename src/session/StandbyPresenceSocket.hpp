#pragma once

#include "protocol/DisplayMessage.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace slatewick::session {

// The presence link to the iPad application kept open while no session runs.
class StandbyPresenceSocket {
public:
    virtual ~StandbyPresenceSocket() = default;

    // Queues one message; throws the transport error when the link cannot take it.
    virtual void sendMessage(const protocol::DisplayMessage& message) = 0;
    // Blocks for 1 to maxLength bytes; throws at the end of the stream or on failure.
    virtual std::vector<std::uint8_t> receive(std::ptrdiff_t maxLength) = 0;
    // Closes after the queued messages have gone out.
    virtual void close() = 0;
    // Closes the connection at once, waking a blocked receive; queued messages are dropped.
    virtual void closeNow() = 0;
};

} // namespace slatewick::session
