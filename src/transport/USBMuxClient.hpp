#pragma once

#include "platform/Clock.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/USBMuxEvent.hpp"
#include "transport/USBMuxEventStream.hpp"
#include "transport/USBMuxFraming.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::transport {

// Client of usbmuxd: connects through it to a device port, and follows attach and detach.
//
// When constructed with the default socket path, the environment variable
// USBMUXD_SOCKET_ADDRESS may name another Unix socket, as "UNIX:/path" or a plain absolute
// path, so that tests and demos can stand in for the daemon. TCP addresses are not supported:
// every operation then fails with a usbmuxdError saying so.
class USBMuxClient final {
public:
    using OnConnectSocket = std::function<void(const std::shared_ptr<POSIXSocket>&)>;

    // `clock` must outlive the client's sockets and event streams.
    explicit USBMuxClient(std::string socketPath = std::string(USBMuxFraming::defaultSocketPath),
                          OnConnectSocket onConnectSocket = {},
                          const platform::Clock& clock = platform::Clock::system());

    // Blocks until usbmuxd answers; abort it by closing the socket handed to onConnectSocket.
    std::shared_ptr<POSIXSocket> connectToDevice(std::int64_t deviceID, std::uint16_t port);

    // Returns at once; events arrive as usbmuxd sends them. `onListening` runs on the stream's
    // thread once usbmuxd has accepted the request: the daemon is there, with or without
    // devices to announce.
    USBMuxEventStream listenForDevices(std::function<void()> onListening = {});

    // The socket path in use after the environment override.
    const std::string& socketPath() const { return socketPath_; }

    // The event a usbmuxd message stands for, if any.
    static std::optional<USBMuxEvent> parseEvent(const PropertyListDictionary& message);

    // Where `requested` points once `environmentValue` (of USBMUXD_SOCKET_ADDRESS, may be null)
    // is applied; throws usbmuxdError for an address form that is not a Unix socket.
    static std::string resolveSocketPath(std::string_view requested, const char* environmentValue);

    // Holds the listen connection so the end of the event stream can close it while the
    // reader is blocked on it.
    class ActiveSocketBox {
    public:
        // False (and the socket closed) when the box was closed first.
        bool setSocket(std::shared_ptr<POSIXSocket> socket);
        void closeSocket();

    private:
        std::mutex lock_;
        std::shared_ptr<POSIXSocket> socket_;
        bool closed_ = false;
    };

private:
    std::uint32_t takeTag();
    std::shared_ptr<POSIXSocket> openConnection() const;
    PropertyListDictionary request(std::string_view messageType) const;

    std::string socketPath_;
    std::optional<std::string> pathError_;
    OnConnectSocket onConnectSocket_;
    const platform::Clock& clock_;
    std::mutex tagLock_;
    std::uint32_t nextTagValue_ = 1;
};

} // namespace slatewick::transport
