/*
 * Listens on a loopback port and sorts each connection by its first complete frame. A
 * sessionStandby frame keeps the connection here, where it is answered as configured and its
 * messages are recorded; any other frame has the connection relayed, bytes unchanged, to the
 * session control port. One thread accepts, each client gets its own, and a relay adds another for
 * the way back. The lock guards the lists these threads share. Blocked threads end when their
 * socket is closed, so stopping closes the sockets first and joins afterwards.
 */
#include "sim-ipad/ControlPortFront.hpp"

#include "protocol/WireFrameDecoder.hpp"

#include <algorithm>

namespace slatewick::simipad {

namespace {

constexpr std::ptrdiff_t chunkSize = 65536;

// The loop has no exit but an exception, from either the receiving or the sending side.
void copyUntilEnd(const std::shared_ptr<transport::POSIXSocket>& from,
                  const std::shared_ptr<transport::POSIXSocket>& to) {
    try {
        for (;;) {
            to->sendAll(from->receiveChunk(chunkSize));
        }
    } catch (const std::exception&) {
    }
    // Either end closing ends the relayed connection as a whole, as a direct one would.
    from->close();
    to->close();
}

} // namespace

ControlPortFront::ControlPortFront(std::uint16_t sessionControlPort,
                                   std::optional<protocol::DeviceIdentityPacket> identity,
                                   StandbyAnswer answer)
    : sessionControlPort_(sessionControlPort), identity_(std::move(identity)), answer_(answer) {
    // Port 0 lets the system pick a free port, which is kept in port_. The acceptor starts last,
    // as it uses the listener at once.
    auto [listener, port] = transport::POSIXSocket::listenLoopback(0, 8);
    listener_ = std::move(listener);
    port_ = port;
    acceptor_ = std::thread([this] { acceptLoop(); });
}

ControlPortFront::~ControlPortFront() {
    stop();
}

void ControlPortFront::stop() {
    std::vector<std::shared_ptr<transport::POSIXSocket>> sockets;
    std::vector<std::thread> threads;
    {
        // The flag and the copy share one lock with track: a socket is either in this copy and
        // closed below, or arrives later and is closed by track.
        std::lock_guard guard(lock_);
        stopped_ = true;
        sockets = sockets_;
    }
    listener_->close();
    for (const auto& socket : sockets) {
        socket->close();
    }
    // The acceptor is joined before the thread list is taken, because it is what adds to that
    // list. The joinable check lets the destructor call stop again after an explicit call.
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    {
        std::lock_guard guard(lock_);
        // Moved out so the joins run without the lock, which a standby thread still needs in order
        // to finish.
        threads = std::move(threads_);
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

// False means stop has begun and the socket is already closed; the caller must not go on with it.
bool ControlPortFront::track(const std::shared_ptr<transport::POSIXSocket>& socket) {
    std::lock_guard guard(lock_);
    if (stopped_) {
        socket->close();
        return false;
    }
    sockets_.push_back(socket);
    return true;
}

void ControlPortFront::acceptLoop() {
    for (;;) {
        std::shared_ptr<transport::POSIXSocket> client;
        try {
            client = listener_->acceptConnection();
        } catch (const std::exception&) {
            return;
        }
        if (!track(client)) {
            return;
        }
        std::lock_guard guard(lock_);
        threads_.emplace_back([this, client] { serve(client); });
    }
}

void ControlPortFront::serve(const std::shared_ptr<transport::POSIXSocket>& client) {
    // Keeps the raw bytes beside the decoder, since a chunk may hold more than the first frame and
    // the relay has to pass on everything that was read.
    std::vector<std::uint8_t> received;
    protocol::WireFrameDecoder decoder;
    std::optional<protocol::WireFrame> first;
    try {
        while (!first) {
            const auto chunk = client->receiveChunk(chunkSize);
            received.insert(received.end(), chunk.begin(), chunk.end());
            decoder.appendBytes(chunk);
            first = decoder.nextFrame();
        }
    } catch (const std::exception&) {
        client->close();
        return;
    }
    if (first->type == protocol::MessageType::sessionStandby) {
        serveStandby(client, std::move(received));
    } else {
        relay(client, received);
    }
}

// Decodes the bytes already read again with a fresh decoder, so the opening standby frame is
// recorded too. The answer is copied once, so a later setAnswer affects only later links.
void ControlPortFront::serveStandby(const std::shared_ptr<transport::POSIXSocket>& client,
                                    std::vector<std::uint8_t> received) {
    StandbyAnswer answer;
    {
        std::lock_guard guard(lock_);
        answer = answer_;
        // This total never falls, while standbyLinks_ holds just the open ones. A refused link is
        // counted as well, so a waiter can't miss one that closes at once.
        ++standbyLinkCount_;
        standbyLinks_.push_back(client);
    }
    changed_.notify_all();
    const auto forget = [&] {
        client->close();
        std::lock_guard guard(lock_);
        std::erase(standbyLinks_, client);
    };
    if (answer == StandbyAnswer::refuse) {
        forget();
        return;
    }
    protocol::WireFrameDecoder decoder;
    try {
        // Without an identity nothing is sent, and the link simply stays open and is read.
        if (answer == StandbyAnswer::identify && identity_) {
            client->sendAll(protocol::encodeMessage(*identity_));
        }
        for (;;) {
            decoder.appendBytes(received);
            while (auto frame = decoder.nextFrame()) {
                // Decoded before the lock is taken; a message that fails to decode throws and ends
                // the link.
                auto message = protocol::decodeMessage(std::move(*frame));
                std::lock_guard guard(lock_);
                standbyMessages_.push_back(std::move(message));
            }
            changed_.notify_all();
            received = client->receiveChunk(chunkSize);
        }
    } catch (const std::exception&) {
    }
    forget();
}

void ControlPortFront::relay(const std::shared_ptr<transport::POSIXSocket>& client,
                             const std::vector<std::uint8_t>& received) {
    std::shared_ptr<transport::POSIXSocket> session;
    try {
        session = transport::POSIXSocket::connectTCPLoopback(sessionControlPort_);
        // Tracked so that stop can close this end too; the client was tracked when it was
        // accepted.
        if (!track(session)) {
            client->close();
            return;
        }
        session->setNoDelay(true);
        // Sent before either copy starts, so the bytes read while sorting reach the session ahead
        // of what follows.
        session->sendAll(received);
    } catch (const std::exception&) {
        client->close();
        return;
    }
    // Whichever direction ends first closes both sockets, which ends the other copy and lets the
    // join return.
    std::thread back([client, session] { copyUntilEnd(session, client); });
    copyUntilEnd(client, session);
    back.join();
}

void ControlPortFront::setAnswer(StandbyAnswer answer) {
    std::lock_guard guard(lock_);
    answer_ = answer;
}

// Only closes the links. Each serving thread then removes its own entry, so openStandbyLinkCount
// may fall a little later.
void ControlPortFront::dropStandbyLinks() {
    std::vector<std::shared_ptr<transport::POSIXSocket>> links;
    {
        std::lock_guard guard(lock_);
        links = standbyLinks_;
    }
    for (const auto& link : links) {
        link->close();
    }
}

std::size_t ControlPortFront::standbyLinkCount() const {
    std::lock_guard guard(lock_);
    return standbyLinkCount_;
}

std::size_t ControlPortFront::openStandbyLinkCount() const {
    std::lock_guard guard(lock_);
    return standbyLinks_.size();
}

// Counts links since the start, closed ones included; false means the timeout passed first.
bool ControlPortFront::waitForStandbyLinks(std::size_t total,
                                           std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return standbyLinkCount_ >= total; });
}

std::vector<protocol::DisplayMessage> ControlPortFront::standbyMessages() const {
    std::lock_guard guard(lock_);
    return standbyMessages_;
}

} // namespace slatewick::simipad
