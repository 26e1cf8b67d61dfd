#include "transport/USBMuxClient.hpp"

#include "platform/CurrentThread.hpp"
#include "transport/DisplayTransportError.hpp"

#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

namespace slatewick::transport {

namespace {

constexpr const char* progName = "SlatewickNova";
constexpr const char* clientVersion = "1.0";

using platform::DefaultsValue;

const DefaultsValue* find(const PropertyListDictionary& dictionary, std::string_view key) {
    const auto it = dictionary.find(key);
    return it == dictionary.end() ? nullptr : &it->second;
}

const std::string* findString(const PropertyListDictionary& dictionary, std::string_view key) {
    const auto* value = find(dictionary, key);
    return value ? value->getIf<std::string>() : nullptr;
}

// The result number of a reply: missing or not an integer reads as -1.
std::int64_t resultNumber(const PropertyListDictionary& reply) {
    const auto* value = find(reply, "Number");
    const auto* number = value ? value->getIf<std::int64_t>() : nullptr;
    return number ? *number : -1;
}

void listenWorker(const std::string& path, const platform::Clock& clock, std::uint32_t tag,
                  const std::shared_ptr<USBMuxClient::ActiveSocketBox>& box,
                  const USBMuxEventStream::Stream::Continuation& events,
                  PropertyListDictionary listen, const std::function<void()>& onListening) {
    // Following attach and detach notices is background work; it must not compete with the
    // session's own threads.
    platform::configureCurrentThread("slatewick.usbev", platform::QualityOfService::utility);
    try {
        auto socket = POSIXSocket::connectUnix(path, clock);
        if (!box->setSocket(socket)) {
            events.finish();
            box->closeSocket();
            return;
        }
        socket->sendAll(USBMuxFraming::encodePacket(listen, tag));
        for (;;) {
            const PropertyListDictionary message = USBMuxFraming::readPacket(*socket);
            const auto* type = findString(message, "MessageType");
            if (type && *type == "Result") {
                const auto* value = find(message, "Number");
                const auto* number = value ? value->getIf<std::int64_t>() : nullptr;
                if (!number || *number != 0) {
                    throw DisplayTransportError::usbmuxdError("Listen request rejected");
                }
                if (onListening) {
                    onListening();
                }
            }
            if (auto event = USBMuxClient::parseEvent(message)) {
                events.yield(std::move(*event));
            }
        }
    } catch (...) {
        events.finish(std::current_exception());
        box->closeSocket();
    }
}

} // namespace

USBMuxClient::USBMuxClient(std::string socketPath, OnConnectSocket onConnectSocket,
                           const platform::Clock& clock)
    : socketPath_(std::move(socketPath)), onConnectSocket_(std::move(onConnectSocket)),
      clock_(clock) {
    try {
        socketPath_ = resolveSocketPath(socketPath_, std::getenv("USBMUXD_SOCKET_ADDRESS"));
    } catch (const DisplayTransportError& e) {
        pathError_ = e.message();
    }
}

std::string USBMuxClient::resolveSocketPath(std::string_view requested,
                                            const char* environmentValue) {
    if (requested != USBMuxFraming::defaultSocketPath || environmentValue == nullptr ||
        *environmentValue == '\0') {
        return std::string(requested);
    }
    const std::string_view value(environmentValue);
    constexpr std::string_view unixPrefix = "UNIX:";
    if (value.starts_with(unixPrefix) && value.size() > unixPrefix.size()) {
        return std::string(value.substr(unixPrefix.size()));
    }
    if (value.starts_with('/')) {
        return std::string(value);
    }
    throw DisplayTransportError::usbmuxdError(
        "USBMUXD_SOCKET_ADDRESS must name a Unix socket (UNIX:/path or /path); TCP is not "
        "supported");
}

std::uint32_t USBMuxClient::takeTag() {
    std::lock_guard guard(tagLock_);
    const std::uint32_t tag = nextTagValue_;
    nextTagValue_ = tag + 1; // wraps from 4294967295 to 0
    return tag;
}

std::shared_ptr<POSIXSocket> USBMuxClient::openConnection() const {
    if (pathError_) {
        throw DisplayTransportError::usbmuxdError(*pathError_);
    }
    return POSIXSocket::connectUnix(socketPath_, clock_);
}

PropertyListDictionary USBMuxClient::request(std::string_view messageType) const {
    return PropertyListDictionary{
        {"MessageType", std::string(messageType)},
        {"ProgName", progName},
        {"ClientVersionString", clientVersion},
    };
}

std::shared_ptr<POSIXSocket> USBMuxClient::connectToDevice(std::int64_t deviceID,
                                                           std::uint16_t port) {
    auto socket = openConnection();
    try {
        if (onConnectSocket_) {
            onConnectSocket_(socket);
        }
        PropertyListDictionary connect = request("Connect");
        connect.insert_or_assign("DeviceID", deviceID);
        connect.insert_or_assign("PortNumber",
                                 static_cast<std::int64_t>(USBMuxFraming::networkOrderPort(port)));
        socket->sendAll(USBMuxFraming::encodePacket(connect, takeTag()));
        const PropertyListDictionary reply = USBMuxFraming::readPacket(*socket);
        const std::int64_t code = resultNumber(reply);
        switch (code) {
        case 0:
            return socket;
        case 2:
            throw DisplayTransportError::usbmuxdDeviceNotFound(deviceID, 2);
        case 3:
            throw DisplayTransportError::usbmuxdConnectRefused(port, 3);
        default:
            throw DisplayTransportError::usbmuxdConnectFailed(port, code);
        }
    } catch (...) {
        socket->close();
        throw;
    }
}

USBMuxEventStream USBMuxClient::listenForDevices(std::function<void()> onListening) {
    USBMuxEventStream::Stream stream;
    auto box = std::make_shared<ActiveSocketBox>();
    stream.setOnTermination([box] { box->closeSocket(); });
    if (pathError_) {
        stream.continuation().finish(
            std::make_exception_ptr(DisplayTransportError::usbmuxdError(*pathError_)));
        return USBMuxEventStream(std::move(stream), std::thread());
    }
    std::thread worker(listenWorker, socketPath_, std::cref(clock_), takeTag(), box,
                       stream.continuation(), request("Listen"), std::move(onListening));
    return USBMuxEventStream(std::move(stream), std::move(worker));
}

std::optional<USBMuxEvent> USBMuxClient::parseEvent(const PropertyListDictionary& message) {
    const auto* type = findString(message, "MessageType");
    const auto* idValue = find(message, "DeviceID");
    const auto deviceID = idValue ? USBMuxFraming::numberAsInteger(*idValue) : std::nullopt;
    if (!type || !deviceID) {
        return std::nullopt;
    }
    if (*type == "Attached") {
        const auto* propertiesValue = find(message, "Properties");
        const auto* properties =
            propertiesValue ? propertiesValue->getIf<PropertyListDictionary>() : nullptr;
        if (!properties) {
            return std::nullopt;
        }
        const auto* connectionType = findString(*properties, "ConnectionType");
        if (!connectionType || *connectionType != "USB") {
            return std::nullopt; // devices seen over the network are not ours to drive
        }
        const auto* serial = findString(*properties, "SerialNumber");
        return USBMuxEvent::attached(USBMuxDevice{*deviceID, serial ? *serial : "", "USB"});
    }
    if (*type == "Detached") {
        return USBMuxEvent::detached(*deviceID);
    }
    return std::nullopt;
}

bool USBMuxClient::ActiveSocketBox::setSocket(std::shared_ptr<POSIXSocket> socket) {
    {
        std::lock_guard guard(lock_);
        if (!closed_) {
            socket_ = std::move(socket);
            return true;
        }
    }
    socket->close();
    return false;
}

void USBMuxClient::ActiveSocketBox::closeSocket() {
    std::shared_ptr<POSIXSocket> socket;
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        socket = std::move(socket_);
        socket_ = nullptr;
    }
    if (socket) {
        socket->close();
    }
}

} // namespace slatewick::transport
