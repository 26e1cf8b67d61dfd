#pragma once

#include "transport/POSIXSocket.hpp"
#include "transport/USBMuxClient.hpp"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace slatewick::session {

// The sockets one blocking usbmuxd connect has opened, so that another thread can abandon the
// connect by closing them all. Once cancelled, every socket registered later is closed at once:
// no socket of a cancelled attempt survives.
class USBConnectAttempt final : public std::enable_shared_from_this<USBConnectAttempt> {
public:
    USBConnectAttempt() = default;
    USBConnectAttempt(const USBConnectAttempt&) = delete;
    USBConnectAttempt& operator=(const USBConnectAttempt&) = delete;

    // Any thread; the onConnectSocket callback of the client that connects.
    void registerSocket(const std::shared_ptr<transport::POSIXSocket>& socket);
    // Any thread; harmless when repeated.
    void cancel();

    // A callback for USBMuxClient that registers with this attempt while it is alive.
    transport::USBMuxClient::OnConnectSocket registrar();

    // Sockets registered so far; nothing once cancelled.
    std::optional<std::size_t> socketCount() const;

private:
    mutable std::mutex lock_;
    std::optional<std::vector<std::shared_ptr<transport::POSIXSocket>>> sockets_{std::in_place};
};

} // namespace slatewick::session
