#include "platform/events/uinput/InputEventSink.hpp"

#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace slatewick::platform::events::uinput {

void FdInputEventSink::write(std::span<const input_event> events) {
    const auto* data = reinterpret_cast<const char*>(events.data());
    std::size_t left = events.size_bytes();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

} // namespace slatewick::platform::events::uinput
