#include "session/ConnectFailure.hpp"

#include "transport/DisplayTransportError.hpp"
#include "transport/DisplayTransportPorts.hpp"

#include <fmt/format.h>

namespace slatewick::session {

namespace {

using transport::DisplayTransportError;
using Kind = DisplayTransportError::Kind;
using Code = SessionIssue::Code;

const char* portName(std::uint16_t port) {
    if (port == transport::DisplayTransportPorts::control) {
        return "control";
    }
    if (port == transport::DisplayTransportPorts::video) {
        return "video";
    }
    return "USB";
}

SessionIssue transportIssue(const DisplayTransportError& error, std::int64_t deviceID) {
    switch (error.kind()) {
    case Kind::connectFailed:
        return {Code::usbmuxUnavailable,
                fmt::format("Cannot reach macOS usbmuxd service (errno {})", error.errnoValue())};
    case Kind::usbmuxdError:
        return {Code::usbmuxUnavailable, "usbmuxd error: " + error.message()};
    case Kind::usbmuxdConnectRefused:
        return {error.port() == transport::DisplayTransportPorts::video ? Code::videoRefused
                                                                        : Code::controlRefused,
                fmt::format("iPad #{} {} port {} refused (code {}) — open Slatewick Nova on iPad",
                            deviceID, portName(error.port()), error.port(), error.code())};
    case Kind::usbmuxdDeviceNotFound:
        return {Code::genericError,
                fmt::format("iPad #{} disconnected during connect (code {}) — check USB-C cable",
                            deviceID, error.code())};
    case Kind::usbmuxdConnectFailed:
        return {Code::genericError, fmt::format("usbmuxd connect to port {} failed (code {})",
                                                error.port(), error.code())};
    default:
        return {Code::genericError, "USB transport error: " + error.errorDescription()};
    }
}

} // namespace

SessionIssue connectFailureIssue(const std::exception_ptr& error, std::int64_t deviceID) {
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const DisplayTransportError& transportError) {
        return transportIssue(transportError, deviceID);
    } catch (const std::exception& other) {
        return {Code::genericError, std::string("USB connect failed: ") + other.what()};
    } catch (...) {
    }
    return {Code::genericError, "USB connect failed: unknown error"};
}

} // namespace slatewick::session
