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
        return {Code::usbmuxUnavailable, usbmuxdUnreachableText(error.errnoValue())};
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

std::string usbmuxdUnreachableText(std::int32_t errnoValue) {
    // Debian's usbmuxd is started by udev when an iPad is plugged in and leaves when the last
    // one goes, so a missing socket means "not installed" or "not started yet".
    constexpr std::int32_t noSuchFile = 2;
    constexpr std::int32_t accessDenied = 13;
    constexpr std::int32_t connectionRefused = 61;
    const char* advice = "Check that the usbmuxd package is installed and its service runs "
                         "(sudo systemctl start usbmuxd).";
    switch (errnoValue) {
    case noSuchFile:
        advice = "usbmuxd is not running: install the usbmuxd package (it starts by itself when "
                 "an iPad is plugged in), or start it with: sudo systemctl start usbmuxd";
        break;
    case connectionRefused:
        advice = "usbmuxd is not running: plug the iPad in, or start it with: sudo systemctl "
                 "start usbmuxd";
        break;
    case accessDenied:
        advice = "This user may not open usbmuxd's socket: check its permissions.";
        break;
    default:
        break;
    }
    return fmt::format("Cannot reach the usbmuxd service (errno {}). {}", errnoValue, advice);
}

SessionIssue deviceStreamFailureIssue(const std::exception_ptr& error) {
    std::string description = "usbmuxd event stream failed";
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const DisplayTransportError& transportError) {
        if (transportError.kind() == Kind::connectFailed) {
            return {Code::usbmuxUnavailable, usbmuxdUnreachableText(transportError.errnoValue())};
        }
        description = transportError.what();
    } catch (const std::exception& failure) {
        description = failure.what();
    } catch (...) {
    }
    return {Code::usbmuxUnavailable, description};
}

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
