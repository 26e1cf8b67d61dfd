#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace slatewick::transport {

// The one error every transport operation throws. Errno payloads hold macOS numbering (see
// MacErrno.hpp) so the texts read the same on every platform.
class DisplayTransportError final : public std::exception {
public:
    enum class Kind : std::uint8_t {
        socketCreationFailed,
        socketOptionFailed,
        bindFailed,
        listenFailed,
        acceptFailed,
        connectFailed,
        sendFailed,
        receiveFailed,
        usbmuxdError,
        usbmuxdConnectRefused,
        usbmuxdDeviceNotFound,
        usbmuxdConnectFailed,
        disconnected,
    };

    static DisplayTransportError socketCreationFailed(std::int32_t errnoValue);
    static DisplayTransportError socketOptionFailed(std::int32_t errnoValue);
    static DisplayTransportError bindFailed(std::int32_t errnoValue);
    static DisplayTransportError listenFailed(std::int32_t errnoValue);
    static DisplayTransportError acceptFailed(std::int32_t errnoValue);
    static DisplayTransportError connectFailed(std::int32_t errnoValue);
    static DisplayTransportError sendFailed(std::int32_t errnoValue);
    static DisplayTransportError receiveFailed(std::int32_t errnoValue);
    static DisplayTransportError usbmuxdError(std::string message);
    static DisplayTransportError usbmuxdConnectRefused(std::uint16_t port, std::int64_t code);
    static DisplayTransportError usbmuxdDeviceNotFound(std::int64_t deviceID, std::int64_t code);
    static DisplayTransportError usbmuxdConnectFailed(std::uint16_t port, std::int64_t code);
    static DisplayTransportError disconnected();

    Kind kind() const noexcept { return kind_; }
    std::int32_t errnoValue() const noexcept { return errno_; }
    const std::string& message() const noexcept { return message_; }
    std::uint16_t port() const noexcept { return port_; }
    std::int64_t deviceID() const noexcept { return deviceID_; }
    std::int64_t code() const noexcept { return code_; }

    // The text shown to the user.
    const std::string& errorDescription() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Case name and payload, for logs: `sendFailed(60)`.
    std::string debugDescription() const;

    friend bool operator==(const DisplayTransportError& a, const DisplayTransportError& b) noexcept;

private:
    explicit DisplayTransportError(Kind kind) : kind_(kind) {}
    DisplayTransportError&& described() &&;

    Kind kind_;
    std::int32_t errno_ = 0;
    std::string message_;
    std::uint16_t port_ = 0;
    std::int64_t deviceID_ = 0;
    std::int64_t code_ = 0;
    std::string description_;
};

const char* kindName(DisplayTransportError::Kind kind) noexcept;

} // namespace slatewick::transport
