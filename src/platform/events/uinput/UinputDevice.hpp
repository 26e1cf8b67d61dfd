#pragma once

#include "platform/events/uinput/InputEventSink.hpp"
#include "platform/events/uinput/UinputDeviceDescription.hpp"

#include <memory>
#include <stdexcept>
#include <string>

namespace slatewick::platform::events::uinput {

struct UinputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A kernel input device made through /dev/uinput from a description; removed again when
// destroyed.
class UinputDevice {
public:
    // Throws UinputError when the device node cannot be opened or the device not created.
    explicit UinputDevice(const UinputDeviceDescription& description,
                          const std::string& path = "/dev/uinput");
    ~UinputDevice();
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;

    InputEventSink& sink() { return sink_; }
    // The event node (/dev/input/eventN) of the device, when the kernel reports it.
    std::string eventNodePath() const;

private:
    int fd_;
    FdInputEventSink sink_;
};

} // namespace slatewick::platform::events::uinput
