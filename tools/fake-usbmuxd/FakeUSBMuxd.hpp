#pragma once

#include "transport/POSIXSocket.hpp"
#include "transport/USBMuxFraming.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace slatewick::fakeusbmuxd {

struct FakeDevice {
    std::int64_t deviceID = 0;
    // Left out of the attach notification when absent.
    std::optional<std::string> serialNumber;
    // "USB", or "Network" for a device seen on the local network.
    std::string connectionType = "USB";
    // Where a network device was found (its notification carries it as a socket address).
    std::array<std::uint8_t, 4> networkAddress = {192, 0, 2, 1};
};

struct ReceivedRequest {
    std::uint32_t tag = 0;
    transport::PropertyListDictionary message;
};

// Serves the usbmuxd protocol on a Unix socket, with scripted devices: ListDevices, Listen (the
// result and then an Attached notification for each device, later attach and detach
// notifications as they are scripted) and Connect, either refused with a chosen result code or
// relayed to a TCP port on 127.0.0.1. Connect answers 2 for an unknown device and 3 for a port
// with no route.
//
// It is as strict as usbmuxd: a packet whose length is out of bounds ends the connection; a
// header version above 1 is answered with code 6, a message type other than 8 (XML property
// list) with code 1, both in the binary protocol's result form; a body that is no dictionary,
// or has no MessageType, is ignored; an unknown MessageType is answered with Result 1; a
// listening client that sends anything more is dropped. Unlike usbmuxd it serves nothing of the
// binary protocol itself.
class FakeUSBMuxd final {
public:
    // Binds at once; a stale socket file is replaced, a live one is an error.
    explicit FakeUSBMuxd(std::string socketPath);
    ~FakeUSBMuxd();
    FakeUSBMuxd(const FakeUSBMuxd&) = delete;
    FakeUSBMuxd& operator=(const FakeUSBMuxd&) = delete;

    const std::string& socketPath() const { return socketPath_; }

    // `routes` (device port to TCP port) are in place before the attach notice goes out, so a
    // client that connects as soon as it hears of the device finds them.
    void attach(FakeDevice device, const std::map<std::uint16_t, std::uint16_t>& routes = {});
    void detach(std::int64_t deviceID);
    void routePort(std::int64_t deviceID, std::uint16_t devicePort, std::uint16_t tcpPort);
    void refusePort(std::int64_t deviceID, std::uint16_t devicePort, std::int64_t resultCode);
    void setListenResult(std::int64_t resultCode);
    // Every Connect is answered with exactly this message instead, then the connection is closed
    // (nothing is relayed whatever the answer).
    void overrideConnectReply(std::optional<transport::PropertyListDictionary> reply);
    // While silent, requests are recorded but never answered: a daemon that hangs.
    void setSilent(bool silent);
    // Sends a message, or raw bytes, to every listening client.
    void sendToListeners(const transport::PropertyListDictionary& message);
    void sendRawToListeners(const std::vector<std::uint8_t>& bytes);

    std::vector<ReceivedRequest> requests() const;
    // True once at least `count` clients listen (their Listen was answered).
    bool waitForListeners(std::size_t count, std::chrono::milliseconds timeout) const;
    // True once at least `total` Listen requests have been accepted since the start. Unlike
    // waitForListeners, a client that has gone but was not noticed yet does not count twice.
    bool waitForAcceptedListens(std::size_t total, std::chrono::milliseconds timeout) const;
    std::size_t connectionCount() const;
    // How many directions of relayed connections no longer deliver: their source has ended or
    // their destination is gone (two per connection in the end).
    std::size_t finishedRelayDirections() const;

    // Closes every connection and the socket; idempotent.
    void stop();

private:
    struct Route {
        std::optional<std::uint16_t> tcpPort;
        std::int64_t refusal = 3;
    };
    struct Device {
        FakeDevice info;
        std::map<std::uint16_t, Route> routes;
    };

    void acceptLoop();
    // False, and nothing started, once stopped.
    bool startWorker(std::function<void()> work);
    void runWorker();
    void serve(std::shared_ptr<transport::POSIXSocket> client);
    enum class ConnectOutcome { refused, relayed, closeAfterReply };
    ConnectOutcome handleConnect(const std::shared_ptr<transport::POSIXSocket>& client,
                                 const ReceivedRequest& request);
    void relay(const std::shared_ptr<transport::POSIXSocket>& client,
               const std::shared_ptr<transport::POSIXSocket>& device);
    enum class RelaySource { client, device };
    void pump(const std::shared_ptr<transport::POSIXSocket>& from,
              const std::shared_ptr<transport::POSIXSocket>& to, RelaySource source,
              const std::shared_ptr<std::atomic<int>>& openDirections);
    void broadcast(const std::vector<std::uint8_t>& bytes);
    static transport::PropertyListDictionary attachedMessage(const FakeDevice& device);
    transport::PropertyListDictionary deviceList() const; // lock held

    std::string socketPath_;
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool stopped_ = false;
    std::vector<Device> devices_;
    std::int64_t listenResult_ = 0;
    std::optional<transport::PropertyListDictionary> connectReply_;
    bool silent_ = false;
    std::vector<ReceivedRequest> requests_;
    std::vector<std::shared_ptr<transport::POSIXSocket>> connections_;
    std::vector<std::shared_ptr<transport::POSIXSocket>> listeners_;
    std::size_t connectionCount_ = 0;
    std::size_t acceptedListens_ = 0;
    std::size_t finishedRelayDirections_ = 0;
    struct Worker {
        std::thread thread;
    };
    std::vector<Worker> workers_;
    // Work for the workers; the idle ones wait for it on workReady_.
    std::deque<std::function<void()>> work_;
    std::size_t idleWorkers_ = 0;
    std::condition_variable workReady_;
    std::thread acceptor_;
};

} // namespace slatewick::fakeusbmuxd
