#pragma once

#include <cstdint>
#include <string>

namespace slatewick::transport {

// A device usbmuxd reported as attached.
struct USBMuxDevice {
    std::int64_t deviceID = 0;
    std::string serialNumber; // empty when usbmuxd gave none
    std::string connectionType;

    bool operator==(const USBMuxDevice&) const = default;
};

} // namespace slatewick::transport
