#include "session/POSIXStandbyPresenceSocket.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"
#include "transport/DisplayTransportPorts.hpp"

#include <utility>

namespace slatewick::session {

namespace {

void logStandbyWriteFailure(const transport::DisplayTransportError& error) {
    static const platform::NeverDestroyed<platform::Log> log{"com.tallowfen.slatewicknova.mac",
                                                             "Standby"};
    log->error("Standby write failed: {}", error.debugDescription());
}

} // namespace

POSIXStandbyPresenceSocket::POSIXStandbyPresenceSocket(
    std::shared_ptr<transport::POSIXSocket> socket,
    std::shared_ptr<transport::ControlWriter> writer)
    : socket_(std::move(socket)), writer_(std::move(writer)) {}

// A link dropped without close() must not leave its descriptor open.
POSIXStandbyPresenceSocket::~POSIXStandbyPresenceSocket() {
    writer_->closeWriter(true);
}

void POSIXStandbyPresenceSocket::sendMessage(const protocol::DisplayMessage& message) {
    writer_->sendMessage(message);
}

std::vector<std::uint8_t> POSIXStandbyPresenceSocket::receive(std::ptrdiff_t maxLength) {
    return socket_->receiveChunk(maxLength);
}

void POSIXStandbyPresenceSocket::close() {
    writer_->closeWriter(true);
}

void POSIXStandbyPresenceSocket::closeNow() {
    socket_->close();
    writer_->closeWriter(false);
}

std::shared_ptr<StandbyPresenceSocket>
makeStandbySocket(transport::USBMuxClient& client, std::int64_t deviceID,
                  const StandbySocketProvider& customProvider) {
    if (customProvider) {
        return customProvider(client, deviceID);
    }
    auto socket = client.connectToDevice(deviceID, transport::DisplayTransportPorts::control);
    auto writer = transport::ControlWriter::create(socket, std::chrono::seconds(2));
    writer->setFailureHandler(logStandbyWriteFailure);
    return std::make_shared<POSIXStandbyPresenceSocket>(std::move(socket), std::move(writer));
}

} // namespace slatewick::session
