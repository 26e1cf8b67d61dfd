#include "transport/USBMuxEvent.hpp"

#include <fmt/format.h>

namespace slatewick::transport {

std::string USBMuxEvent::description() const {
    if (const auto* a = asAttached()) {
        return fmt::format("attached(#{} \"{}\" {})", a->device.deviceID, a->device.serialNumber,
                           a->device.connectionType);
    }
    return fmt::format("detached(#{})", asDetached()->deviceID);
}

} // namespace slatewick::transport
