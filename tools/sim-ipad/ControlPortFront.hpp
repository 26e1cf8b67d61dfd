#pragma once

#include "protocol/DisplayMessage.hpp"
#include "transport/POSIXSocket.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace slatewick::simipad {

// How the simulated iPad application answers a standby link.
enum class StandbyAnswer {
    // Sends its identity at once.
    identify,
    // Keeps the link open and says nothing.
    silent,
    // Closes the link as soon as the host announces its standby.
    refuse,
};

// The iPad application's control port as the host sees it: the host opens standby links and
// session control connections on the same port, told apart by their first message. A link that
// begins with sessionStandby is served here; any other connection is relayed byte for byte to
// the dual-channel server's control port.
class ControlPortFront final {
public:
    ControlPortFront(std::uint16_t sessionControlPort,
                     std::optional<protocol::DeviceIdentityPacket> identity, StandbyAnswer answer);
    ~ControlPortFront();
    ControlPortFront(const ControlPortFront&) = delete;
    ControlPortFront& operator=(const ControlPortFront&) = delete;

    std::uint16_t port() const { return port_; }

    // For the links opened from now on.
    void setAnswer(StandbyAnswer answer);
    // Closes every open standby link, as an iPad application that quits does.
    void dropStandbyLinks();

    // Standby links accepted since the start, and those still open.
    std::size_t standbyLinkCount() const;
    std::size_t openStandbyLinkCount() const;
    bool waitForStandbyLinks(std::size_t total, std::chrono::milliseconds timeout) const;
    // Every message received on standby links, in arrival order.
    std::vector<protocol::DisplayMessage> standbyMessages() const;

    void stop();

private:
    void acceptLoop();
    void serve(const std::shared_ptr<transport::POSIXSocket>& client);
    void serveStandby(const std::shared_ptr<transport::POSIXSocket>& client,
                      std::vector<std::uint8_t> received);
    void relay(const std::shared_ptr<transport::POSIXSocket>& client,
               const std::vector<std::uint8_t>& received);
    // False once stopped (the socket is then closed).
    bool track(const std::shared_ptr<transport::POSIXSocket>& socket);

    const std::uint16_t sessionControlPort_;
    const std::optional<protocol::DeviceIdentityPacket> identity_;
    std::shared_ptr<transport::POSIXSocket> listener_;
    std::uint16_t port_ = 0;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
    StandbyAnswer answer_;
    std::vector<std::shared_ptr<transport::POSIXSocket>> sockets_;
    std::vector<std::shared_ptr<transport::POSIXSocket>> standbyLinks_;
    std::size_t standbyLinkCount_ = 0;
    std::vector<protocol::DisplayMessage> standbyMessages_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

} // namespace slatewick::simipad
