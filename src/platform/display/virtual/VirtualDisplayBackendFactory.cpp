#include "platform/display/virtual/VirtualDisplayBackend.hpp"
#include "platform/display/virtual/x11/X11VirtualDisplayBackend.hpp"

#include <cstdlib>

namespace slatewick::platform::display {

std::unique_ptr<VirtualDisplayBackend> makeVirtualDisplayBackend(const std::string& displayName) {
    const char* env = std::getenv("DISPLAY");
    if (!displayName.empty() || (env != nullptr && *env != '\0')) {
        return std::make_unique<X11VirtualDisplayBackend>(displayName);
    }
    return nullptr;
}

} // namespace slatewick::platform::display
