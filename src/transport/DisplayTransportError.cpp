#include "transport/DisplayTransportError.hpp"

#include "transport/DisplayTransportPorts.hpp"

#include <fmt/format.h>

#include <utility>

namespace slatewick::transport {

namespace {

using Kind = DisplayTransportError::Kind;

DisplayTransportError::Kind const errnoKinds[] = {
    Kind::socketCreationFailed, Kind::socketOptionFailed, Kind::bindFailed, Kind::listenFailed,
    Kind::acceptFailed,         Kind::connectFailed,      Kind::sendFailed, Kind::receiveFailed,
};

bool carriesErrno(Kind kind) {
    for (Kind k : errnoKinds) {
        if (k == kind) {
            return true;
        }
    }
    return false;
}

const char* portName(std::uint16_t port) {
    if (port == DisplayTransportPorts::control) {
        return "control";
    }
    if (port == DisplayTransportPorts::video) {
        return "video";
    }
    return "USB";
}

std::string describe(const DisplayTransportError& e) {
    switch (e.kind()) {
    case Kind::socketCreationFailed:
        return fmt::format("Socket creation failed (errno {})", e.errnoValue());
    case Kind::socketOptionFailed:
        return fmt::format("Socket option failed (errno {})", e.errnoValue());
    case Kind::bindFailed:
        return fmt::format("Port bind failed (errno {})", e.errnoValue());
    case Kind::listenFailed:
        return fmt::format("Port listen failed (errno {})", e.errnoValue());
    case Kind::acceptFailed:
        return fmt::format("Socket accept failed (errno {})", e.errnoValue());
    case Kind::connectFailed:
        return fmt::format("Socket connect failed (errno {})", e.errnoValue());
    case Kind::sendFailed:
        return fmt::format("Socket send failed (errno {})", e.errnoValue());
    case Kind::receiveFailed:
        return fmt::format("Socket receive failed (errno {})", e.errnoValue());
    case Kind::usbmuxdError:
        return "usbmuxd error: " + e.message();
    case Kind::usbmuxdConnectRefused:
        return fmt::format("iPad {} port {} refused connection (usbmuxd code {}) \u2014 open "
                           "Slatewick Nova on iPad",
                           portName(e.port()), e.port(), e.code());
    case Kind::usbmuxdDeviceNotFound:
        return fmt::format(
            "USB device #{} disappeared during connect (usbmuxd code {}) \u2014 check USB-C cable",
            e.deviceID(), e.code());
    case Kind::usbmuxdConnectFailed:
        return fmt::format("usbmuxd connect to port {} failed (code {})", e.port(), e.code());
    case Kind::disconnected:
        return "Transport disconnected";
    }
    return "Transport error";
}

} // namespace

const char* kindName(DisplayTransportError::Kind kind) noexcept {
    switch (kind) {
    case Kind::socketCreationFailed:
        return "socketCreationFailed";
    case Kind::socketOptionFailed:
        return "socketOptionFailed";
    case Kind::bindFailed:
        return "bindFailed";
    case Kind::listenFailed:
        return "listenFailed";
    case Kind::acceptFailed:
        return "acceptFailed";
    case Kind::connectFailed:
        return "connectFailed";
    case Kind::sendFailed:
        return "sendFailed";
    case Kind::receiveFailed:
        return "receiveFailed";
    case Kind::usbmuxdError:
        return "usbmuxdError";
    case Kind::usbmuxdConnectRefused:
        return "usbmuxdConnectRefused";
    case Kind::usbmuxdDeviceNotFound:
        return "usbmuxdDeviceNotFound";
    case Kind::usbmuxdConnectFailed:
        return "usbmuxdConnectFailed";
    case Kind::disconnected:
        return "disconnected";
    }
    return "unknown";
}

DisplayTransportError&& DisplayTransportError::described() && {
    description_ = describe(*this);
    return std::move(*this);
}

#define SLATEWICK_ERRNO_CASE(name)                                                                 \
    DisplayTransportError DisplayTransportError::name(std::int32_t errnoValue) {                   \
        DisplayTransportError e(Kind::name);                                                       \
        e.errno_ = errnoValue;                                                                     \
        return std::move(e).described();                                                           \
    }

SLATEWICK_ERRNO_CASE(socketCreationFailed)
SLATEWICK_ERRNO_CASE(socketOptionFailed)
SLATEWICK_ERRNO_CASE(bindFailed)
SLATEWICK_ERRNO_CASE(listenFailed)
SLATEWICK_ERRNO_CASE(acceptFailed)
SLATEWICK_ERRNO_CASE(connectFailed)
SLATEWICK_ERRNO_CASE(sendFailed)
SLATEWICK_ERRNO_CASE(receiveFailed)

#undef SLATEWICK_ERRNO_CASE

DisplayTransportError DisplayTransportError::usbmuxdError(std::string message) {
    DisplayTransportError e(Kind::usbmuxdError);
    e.message_ = std::move(message);
    return std::move(e).described();
}

DisplayTransportError DisplayTransportError::usbmuxdConnectRefused(std::uint16_t port,
                                                                   std::int64_t code) {
    DisplayTransportError e(Kind::usbmuxdConnectRefused);
    e.port_ = port;
    e.code_ = code;
    return std::move(e).described();
}

DisplayTransportError DisplayTransportError::usbmuxdDeviceNotFound(std::int64_t deviceID,
                                                                   std::int64_t code) {
    DisplayTransportError e(Kind::usbmuxdDeviceNotFound);
    e.deviceID_ = deviceID;
    e.code_ = code;
    return std::move(e).described();
}

DisplayTransportError DisplayTransportError::usbmuxdConnectFailed(std::uint16_t port,
                                                                  std::int64_t code) {
    DisplayTransportError e(Kind::usbmuxdConnectFailed);
    e.port_ = port;
    e.code_ = code;
    return std::move(e).described();
}

DisplayTransportError DisplayTransportError::disconnected() {
    return DisplayTransportError(Kind::disconnected).described();
}

std::string DisplayTransportError::debugDescription() const {
    if (carriesErrno(kind_)) {
        return fmt::format("{}({})", kindName(kind_), errno_);
    }
    switch (kind_) {
    case Kind::usbmuxdError:
        return fmt::format("usbmuxdError(\"{}\")", message_);
    case Kind::usbmuxdConnectRefused:
    case Kind::usbmuxdConnectFailed:
        return fmt::format("{}(port: {}, code: {})", kindName(kind_), port_, code_);
    case Kind::usbmuxdDeviceNotFound:
        return fmt::format("usbmuxdDeviceNotFound(deviceID: {}, code: {})", deviceID_, code_);
    default:
        return kindName(kind_);
    }
}

bool operator==(const DisplayTransportError& a, const DisplayTransportError& b) noexcept {
    return a.kind_ == b.kind_ && a.errno_ == b.errno_ && a.message_ == b.message_ &&
           a.port_ == b.port_ && a.deviceID_ == b.deviceID_ && a.code_ == b.code_;
}

} // namespace slatewick::transport
