#pragma once

#include "session/StandbyPresenceSocket.hpp"
#include "transport/ControlWriter.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/USBMuxClient.hpp"

#include <cstdint>
#include <functional>
#include <memory>

namespace slatewick::session {

// The presence link over a usbmuxd connection: messages go out through a serial control
// writer, bytes are read straight from the socket.
class POSIXStandbyPresenceSocket final : public StandbyPresenceSocket {
public:
    POSIXStandbyPresenceSocket(std::shared_ptr<transport::POSIXSocket> socket,
                               std::shared_ptr<transport::ControlWriter> writer);
    ~POSIXStandbyPresenceSocket() override;

    void sendMessage(const protocol::DisplayMessage& message) override;
    std::vector<std::uint8_t> receive(std::ptrdiff_t maxLength) override;
    void close() override;
    void closeNow() override;

    const std::shared_ptr<transport::POSIXSocket>& socket() const { return socket_; }
    const std::shared_ptr<transport::ControlWriter>& writer() const { return writer_; }

private:
    const std::shared_ptr<transport::POSIXSocket> socket_;
    const std::shared_ptr<transport::ControlWriter> writer_;
};

using StandbySocketProvider = std::function<std::shared_ptr<StandbyPresenceSocket>(
    transport::USBMuxClient& client, std::int64_t deviceID)>;

// The custom provider's result when one is given; otherwise a connection to the device's
// control port with a 2 s write deadline whose write failures are logged. Throws the
// provider's or the transport's error.
std::shared_ptr<StandbyPresenceSocket>
makeStandbySocket(transport::USBMuxClient& client, std::int64_t deviceID,
                  const StandbySocketProvider& customProvider = {});

} // namespace slatewick::session
