#include "platform/capture/CaptureBackend.hpp"
#include "platform/capture/x11/X11CaptureBackend.hpp"

#include <cstdlib>

namespace slatewick::platform::capture {

std::unique_ptr<CaptureBackend> makeCaptureBackend(const std::string& displayName) {
    const char* env = std::getenv("DISPLAY");
    if (!displayName.empty() || (env != nullptr && *env != '\0')) {
        return std::make_unique<X11CaptureBackend>(displayName);
    }
    return nullptr;
}

} // namespace slatewick::platform::capture
