#pragma once

#include "transport/USBMuxDevice.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace slatewick::transport {

// An attach or detach notification from usbmuxd.
class USBMuxEvent {
public:
    struct Attached {
        USBMuxDevice device;
        bool operator==(const Attached&) const = default;
    };
    struct Detached {
        std::int64_t deviceID = 0;
        bool operator==(const Detached&) const = default;
    };

    static USBMuxEvent attached(USBMuxDevice device) {
        return USBMuxEvent(Attached{std::move(device)});
    }
    static USBMuxEvent detached(std::int64_t deviceID) { return USBMuxEvent(Detached{deviceID}); }

    const Attached* asAttached() const { return std::get_if<Attached>(&value_); }
    const Detached* asDetached() const { return std::get_if<Detached>(&value_); }

    // For test output and logs: `attached(#3 "serial" USB)`, `detached(#3)`.
    std::string description() const;

    bool operator==(const USBMuxEvent&) const = default;

private:
    explicit USBMuxEvent(std::variant<Attached, Detached> value) : value_(std::move(value)) {}

    std::variant<Attached, Detached> value_;
};

} // namespace slatewick::transport
