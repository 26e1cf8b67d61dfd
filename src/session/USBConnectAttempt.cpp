#include "session/USBConnectAttempt.hpp"

namespace slatewick::session {

void USBConnectAttempt::registerSocket(const std::shared_ptr<transport::POSIXSocket>& socket) {
    if (!socket) {
        return;
    }
    // Closing under the lock keeps append-or-close atomic with cancel; close never calls back.
    std::lock_guard lock(lock_);
    if (sockets_) {
        sockets_->push_back(socket);
    } else {
        socket->close();
    }
}

void USBConnectAttempt::cancel() {
    std::lock_guard lock(lock_);
    if (!sockets_) {
        return;
    }
    for (const auto& socket : *sockets_) {
        socket->close();
    }
    sockets_.reset();
}

transport::USBMuxClient::OnConnectSocket USBConnectAttempt::registrar() {
    return [weak = weak_from_this()](const std::shared_ptr<transport::POSIXSocket>& socket) {
        if (const auto attempt = weak.lock()) {
            attempt->registerSocket(socket);
        } else if (socket) {
            // The attempt is gone, which only happens once it has been given up.
            socket->close();
        }
    };
}

std::optional<std::size_t> USBConnectAttempt::socketCount() const {
    std::lock_guard lock(lock_);
    if (!sockets_) {
        return std::nullopt;
    }
    return sockets_->size();
}

} // namespace slatewick::session
