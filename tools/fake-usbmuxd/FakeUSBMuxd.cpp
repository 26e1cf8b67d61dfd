#include "fake-usbmuxd/FakeUSBMuxd.hpp"

#include "transport/DisplayTransportError.hpp"
#include "transport/PropertyListError.hpp"
#include "transport/USBMuxFraming.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace slatewick::fakeusbmuxd {

namespace {

using platform::DefaultsValue;
using transport::POSIXSocket;
using transport::PropertyListDictionary;
namespace framing = transport::USBMuxFraming;

// Notifications are not replies; usbmuxd tags them 0.
constexpr std::uint32_t notificationTag = 0;
constexpr auto sendTimeout = std::chrono::seconds(2);
// The Connect reply is sent with a timeout, which leaves the client's descriptor non-blocking
// for good; a plain send on it would then fail with EAGAIN as soon as the client's buffer is
// full. The relay therefore always sends with a limit on time without progress, long enough
// to be only a safety net: usbmuxd itself waits for a slow reader.
constexpr auto relayStallLimit = std::chrono::seconds(60);

// usbmuxd answers what it cannot take in the binary protocol's form: a header of version 0 and
// message type 1 (result), then the code as a little-endian u32.
constexpr std::uint32_t binaryVersion = 0;
constexpr std::uint32_t binaryResultType = 1;
constexpr std::uint32_t badCommand = 1;
constexpr std::uint32_t badVersion = 6;

std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

void sendBinaryResult(POSIXSocket& socket, std::uint32_t tag, std::uint32_t code) {
    std::vector<std::uint8_t> packet;
    for (const std::uint32_t field : {20u, binaryVersion, binaryResultType, tag, code}) {
        for (int shift = 0; shift < 32; shift += 8) {
            packet.push_back(static_cast<std::uint8_t>(field >> shift));
        }
    }
    socket.sendAll(packet, std::nullopt, sendTimeout);
}

// A sockaddr_in as the daemon hands it over: the BSD layout, a length byte before the family.
DefaultsValue::Data networkAddressBytes(const std::array<std::uint8_t, 4>& ipv4) {
    DefaultsValue::Data bytes(16, 0);
    bytes[0] = 16; // length
    bytes[1] = 2;  // AF_INET; the port (bytes 2 and 3) stays 0
    std::copy(ipv4.begin(), ipv4.end(), bytes.begin() + 4);
    return bytes;
}

// The Bonjour instance a network device announces: its Wi-Fi MAC and link-local address.
std::string serviceName(std::int64_t deviceID) {
    const auto low = static_cast<unsigned>(deviceID & 0xff);
    const auto high = static_cast<unsigned>((deviceID >> 8) & 0xff);
    char text[96];
    std::snprintf(text, sizeof text,
                  "02:00:00:00:%02x:%02x@fe80::ff:fe00:%x._apple-mobdev2._tcp.local.", high, low,
                  (high << 8) | low);
    return text;
}

sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    if (path.empty() || path.size() >= sizeof address.sun_path) {
        throw std::invalid_argument("fake-usbmuxd: unusable socket path " + path);
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

bool somethingListensAt(const sockaddr_un& address) {
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    const bool live =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return live;
}

PropertyListDictionary result(std::int64_t code) {
    return {{"MessageType", "Result"}, {"Number", code}};
}

std::optional<std::int64_t> integer(const PropertyListDictionary& message, const char* key) {
    const auto it = message.find(key);
    return it == message.end() ? std::nullopt : framing::numberAsInteger(it->second);
}

void send(POSIXSocket& socket, const PropertyListDictionary& message, std::uint32_t tag) {
    socket.sendAll(framing::encodePacket(message, tag), std::nullopt, sendTimeout);
}

} // namespace

FakeUSBMuxd::FakeUSBMuxd(std::string socketPath) : socketPath_(std::move(socketPath)) {
    const sockaddr_un address = unixAddress(socketPath_);
    if (somethingListensAt(address)) {
        throw std::runtime_error("fake-usbmuxd: " + socketPath_ + " is already served");
    }
    ::unlink(socketPath_.c_str());
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int pipeFds[2];
    if (listenFd_ < 0 || ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        const std::string reason = std::strerror(errno);
        if (listenFd_ >= 0) {
            ::close(listenFd_);
        }
        throw std::runtime_error("fake-usbmuxd: " + reason);
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 64) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(listenFd_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
        throw std::runtime_error("fake-usbmuxd: cannot serve " + socketPath_ + ": " + reason);
    }
    acceptor_ = std::thread([this] { acceptLoop(); });
}

FakeUSBMuxd::~FakeUSBMuxd() {
    stop();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

void FakeUSBMuxd::stop() {
    {
        std::lock_guard guard(lock_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
    }
    workReady_.notify_all();
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(wakeWrite_, &byte, 1);
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    // Closing the sockets wakes every worker; a worker may have started another just before.
    for (;;) {
        std::vector<Worker> workers;
        std::vector<std::shared_ptr<POSIXSocket>> connections;
        {
            std::lock_guard guard(lock_);
            workers.swap(workers_);
            connections = connections_;
        }
        for (const auto& connection : connections) {
            connection->close();
        }
        if (workers.empty()) {
            break;
        }
        for (auto& worker : workers) {
            worker.thread.join();
        }
    }
    std::deque<std::function<void()>> dropped;
    std::lock_guard guard(lock_);
    dropped.swap(work_);
    connections_.clear();
    listeners_.clear();
    ::unlink(socketPath_.c_str());
}

bool FakeUSBMuxd::startWorker(std::function<void()> work) {
    std::lock_guard guard(lock_);
    if (stopped_) {
        return false;
    }
    work_.push_back(std::move(work));
    // A worker parked after its last connection takes the new one. Waking it costs what the
    // real daemon's event loop costs per connection; a new thread per connection costs far
    // more on a busy machine, where it waits for a whole time slice before it first runs.
    if (idleWorkers_ >= work_.size()) {
        workReady_.notify_one();
    } else {
        workers_.push_back(Worker{std::thread([this] { runWorker(); })});
    }
    return true;
}

void FakeUSBMuxd::runWorker() {
    std::unique_lock guard(lock_);
    for (;;) {
        ++idleWorkers_;
        workReady_.wait(guard, [this] { return stopped_ || !work_.empty(); });
        --idleWorkers_;
        if (stopped_) {
            return; // work not taken yet is dropped by stop()
        }
        auto work = std::move(work_.front());
        work_.pop_front();
        guard.unlock();
        try {
            work();
        } catch (...) {
        }
        work = nullptr;
        guard.lock();
    }
}

void FakeUSBMuxd::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        auto client = std::make_shared<POSIXSocket>(fd);
        {
            std::lock_guard guard(lock_);
            connections_.push_back(client);
            ++connectionCount_;
        }
        if (!startWorker([this, client] { serve(client); })) {
            client->close();
            return;
        }
    }
}

void FakeUSBMuxd::serve(std::shared_ptr<POSIXSocket> client) {
    bool keep = false;
    bool listening = false;
    try {
        for (;;) {
            const auto header = client->receiveExactly(framing::headerSize);
            // A length out of bounds ends the connection, as usbmuxd drops such a client.
            const std::uint32_t length = framing::parseHeader(header);
            const std::uint32_t packetVersion = u32At(header, 4);
            const std::uint32_t messageType = u32At(header, 8);
            const std::uint32_t tag = u32At(header, 12);
            const auto body = client->receiveExactly(length - framing::headerSize);
            if (listening) {
                break; // a listening client is not to send anything more
            }
            if (packetVersion > framing::version || messageType != framing::plistMessageType) {
                bool silent = false;
                {
                    std::lock_guard guard(lock_);
                    silent = silent_;
                }
                if (!silent) {
                    sendBinaryResult(*client, tag,
                                     packetVersion > framing::version ? badVersion : badCommand);
                }
                continue;
            }
            ReceivedRequest request{tag, {}};
            try {
                request.message = framing::decodePlist(body);
            } catch (const transport::PropertyListError&) {
                continue; // usbmuxd leaves a body it cannot read unanswered
            } catch (const transport::DisplayTransportError&) {
                continue;
            }
            {
                std::lock_guard guard(lock_);
                requests_.push_back(request);
                changed_.notify_all();
                if (silent_) {
                    continue;
                }
            }
            const auto typeValue = request.message.find("MessageType");
            const auto* type = typeValue == request.message.end()
                                   ? nullptr
                                   : typeValue->second.getIf<std::string>();
            if (type == nullptr) {
                continue;
            }
            if (*type == "Listen") {
                std::lock_guard guard(lock_);
                send(*client, result(listenResult_), tag);
                if (listenResult_ == 0) {
                    for (const auto& device : devices_) {
                        send(*client, attachedMessage(device.info), notificationTag);
                    }
                    listeners_.push_back(client);
                    ++acceptedListens_;
                    listening = true;
                    changed_.notify_all();
                }
            } else if (*type == "ListDevices") {
                std::lock_guard guard(lock_);
                send(*client, deviceList(), tag);
            } else if (*type == "Connect") {
                const auto outcome = handleConnect(client, request);
                if (outcome != ConnectOutcome::refused) {
                    keep = outcome == ConnectOutcome::relayed;
                    break;
                }
            } else {
                send(*client, result(1), tag);
            }
        }
    } catch (...) {
        // A client that goes away or sends garbage ends its own connection only.
    }
    std::lock_guard guard(lock_);
    std::erase(listeners_, client);
    if (!keep) {
        client->close();
        std::erase(connections_, client);
    }
}

FakeUSBMuxd::ConnectOutcome FakeUSBMuxd::handleConnect(const std::shared_ptr<POSIXSocket>& client,
                                                       const ReceivedRequest& request) {
    const auto deviceID = integer(request.message, "DeviceID");
    const auto swapped = integer(request.message, "PortNumber");
    const auto devicePort =
        framing::networkOrderPort(static_cast<std::uint16_t>(swapped.value_or(0)));
    std::optional<std::uint16_t> tcpPort;
    std::int64_t code = 0;
    {
        std::lock_guard guard(lock_);
        if (connectReply_) {
            send(*client, *connectReply_, request.tag);
            return ConnectOutcome::closeAfterReply;
        }
        const auto device = std::find_if(devices_.begin(), devices_.end(), [&](const Device& d) {
            return deviceID && d.info.deviceID == *deviceID;
        });
        if (device == devices_.end()) {
            code = 2;
        } else if (const auto route = device->routes.find(devicePort);
                   route == device->routes.end()) {
            code = 3;
        } else if (route->second.tcpPort) {
            tcpPort = route->second.tcpPort;
        } else {
            code = route->second.refusal;
        }
    }
    std::shared_ptr<POSIXSocket> target;
    if (tcpPort) {
        try {
            target = POSIXSocket::connectTCPLoopback(*tcpPort);
        } catch (const transport::DisplayTransportError&) {
            code = 3; // nothing listens there
        }
    }
    send(*client, result(code), request.tag);
    if (!target) {
        // usbmuxd keeps serving a connection whose Connect failed.
        return ConnectOutcome::refused;
    }
    {
        std::lock_guard guard(lock_);
        if (stopped_) {
            target->close();
            return ConnectOutcome::closeAfterReply;
        }
        connections_.push_back(target);
    }
    relay(client, target);
    return ConnectOutcome::relayed;
}

void FakeUSBMuxd::relay(const std::shared_ptr<POSIXSocket>& client,
                        const std::shared_ptr<POSIXSocket>& device) {
    auto openDirections = std::make_shared<std::atomic<int>>(2);
    if (startWorker([this, client, device, openDirections] {
            pump(device, client, RelaySource::device, openDirections);
        })) {
        pump(client, device, RelaySource::client, openDirections);
    } else {
        device->close();
    }
}

// One direction of a relayed connection. Each ends on its own, as in a real relay: the end of
// its source is passed on as the end of what the destination receives, and a destination that
// is gone stops only this direction. The pair is closed once both directions have ended.
//
// When the device is gone the client is told at once: its further sends fail. When the client
// is gone the device's bytes are read and dropped until it ends: stopping to read that TCP
// connection would make the device's next bytes draw a reset, which throws away whatever of the
// client's is still on its way to the device.
void FakeUSBMuxd::pump(const std::shared_ptr<POSIXSocket>& from,
                       const std::shared_ptr<POSIXSocket>& to, RelaySource source,
                       const std::shared_ptr<std::atomic<int>>& openDirections) {
    const auto stoppedDelivering = [this] {
        std::lock_guard guard(lock_);
        ++finishedRelayDirections_;
        changed_.notify_all();
    };
    bool delivering = true;
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        std::size_t received = 0;
        try {
            received = from->receiveInto(buffer);
        } catch (const transport::DisplayTransportError&) {
            break;
        }
        if (!delivering) {
            continue;
        }
        try {
            to->sendAll(std::span(buffer).first(received), std::nullopt, relayStallLimit);
        } catch (const transport::DisplayTransportError&) {
            delivering = false;
            stoppedDelivering();
            if (source == RelaySource::client) {
                from->shutdown(POSIXSocket::Direction::receiving);
                break;
            }
        }
    }
    if (delivering) {
        to->shutdown(POSIXSocket::Direction::sending);
        stoppedDelivering();
    }
    if (openDirections->fetch_sub(1) == 1) {
        from->close();
        to->close();
        std::lock_guard guard(lock_);
        std::erase(connections_, from);
        std::erase(connections_, to);
    }
}

void FakeUSBMuxd::broadcast(const std::vector<std::uint8_t>& bytes) {
    // Under lock_, so that a new listener's initial attach list and later notifications keep
    // their order.
    for (const auto& listener : listeners_) {
        try {
            listener->sendAll(bytes, std::nullopt, sendTimeout);
        } catch (...) {
            listener->close();
        }
    }
}

PropertyListDictionary FakeUSBMuxd::attachedMessage(const FakeDevice& device) {
    PropertyListDictionary properties{
        {"ConnectionType", device.connectionType},
        {"DeviceID", device.deviceID},
    };
    if (device.connectionType == "Network") {
        // Clients of usbmuxd take a network device's address and service name as given.
        properties.insert_or_assign("EscapedFullServiceName", serviceName(device.deviceID));
        properties.insert_or_assign("InterfaceIndex", 4);
        properties.insert_or_assign("NetworkAddress", networkAddressBytes(device.networkAddress));
    } else {
        properties.insert_or_assign("ConnectionSpeed", std::int64_t{480000000});
        properties.insert_or_assign("LocationID", 0);
        properties.insert_or_assign("ProductID", 0x12ab);
    }
    if (device.serialNumber) {
        properties.insert_or_assign("SerialNumber", *device.serialNumber);
    }
    return {{"MessageType", "Attached"},
            {"DeviceID", device.deviceID},
            {"Properties", std::move(properties)}};
}

PropertyListDictionary FakeUSBMuxd::deviceList() const {
    DefaultsValue::Array list;
    for (const auto& device : devices_) {
        list.emplace_back(attachedMessage(device.info));
    }
    return {{"DeviceList", std::move(list)}};
}

void FakeUSBMuxd::attach(FakeDevice device, const std::map<std::uint16_t, std::uint16_t>& routes) {
    std::lock_guard guard(lock_);
    const auto bytes = framing::encodePacket(attachedMessage(device), notificationTag);
    std::erase_if(devices_, [&](const Device& d) { return d.info.deviceID == device.deviceID; });
    Device added{std::move(device), {}};
    for (const auto& [devicePort, tcpPort] : routes) {
        added.routes[devicePort] = Route{tcpPort, 0};
    }
    devices_.push_back(std::move(added));
    broadcast(bytes);
}

void FakeUSBMuxd::detach(std::int64_t deviceID) {
    std::lock_guard guard(lock_);
    std::erase_if(devices_, [&](const Device& d) { return d.info.deviceID == deviceID; });
    broadcast(framing::encodePacket({{"MessageType", "Detached"}, {"DeviceID", deviceID}},
                                    notificationTag));
}

void FakeUSBMuxd::routePort(std::int64_t deviceID, std::uint16_t devicePort,
                            std::uint16_t tcpPort) {
    std::lock_guard guard(lock_);
    for (auto& device : devices_) {
        if (device.info.deviceID == deviceID) {
            device.routes[devicePort] = Route{tcpPort, 0};
            return;
        }
    }
    throw std::invalid_argument("fake-usbmuxd: no device " + std::to_string(deviceID));
}

void FakeUSBMuxd::refusePort(std::int64_t deviceID, std::uint16_t devicePort,
                             std::int64_t resultCode) {
    std::lock_guard guard(lock_);
    for (auto& device : devices_) {
        if (device.info.deviceID == deviceID) {
            device.routes[devicePort] = Route{std::nullopt, resultCode};
            return;
        }
    }
    throw std::invalid_argument("fake-usbmuxd: no device " + std::to_string(deviceID));
}

void FakeUSBMuxd::setListenResult(std::int64_t resultCode) {
    std::lock_guard guard(lock_);
    listenResult_ = resultCode;
}

void FakeUSBMuxd::setSilent(bool silent) {
    std::lock_guard guard(lock_);
    silent_ = silent;
}

void FakeUSBMuxd::overrideConnectReply(std::optional<PropertyListDictionary> reply) {
    std::lock_guard guard(lock_);
    connectReply_ = std::move(reply);
}

void FakeUSBMuxd::sendToListeners(const PropertyListDictionary& message) {
    sendRawToListeners(framing::encodePacket(message, notificationTag));
}

void FakeUSBMuxd::sendRawToListeners(const std::vector<std::uint8_t>& bytes) {
    std::lock_guard guard(lock_);
    broadcast(bytes);
}

std::vector<ReceivedRequest> FakeUSBMuxd::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

bool FakeUSBMuxd::waitForListeners(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return listeners_.size() >= count; });
}

bool FakeUSBMuxd::waitForAcceptedListens(std::size_t total,
                                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(lock_);
    return changed_.wait_for(lock, timeout, [&] { return acceptedListens_ >= total; });
}

std::size_t FakeUSBMuxd::connectionCount() const {
    std::lock_guard guard(lock_);
    return connectionCount_;
}

std::size_t FakeUSBMuxd::finishedRelayDirections() const {
    std::lock_guard guard(lock_);
    return finishedRelayDirections_;
}

} // namespace slatewick::fakeusbmuxd
