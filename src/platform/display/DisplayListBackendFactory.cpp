#include "platform/display/DisplayListBackend.hpp"
#include "platform/display/x11/RandRDisplayBackend.hpp"

#include <cstdlib>

namespace slatewick::platform::display {

std::unique_ptr<DisplayListBackend> makeDisplayListBackend(const std::string& displayName,
                                                           MainExecutor& executor) {
    const char* env = std::getenv("DISPLAY");
    if (!displayName.empty() || (env != nullptr && *env != '\0')) {
        return std::make_unique<RandRDisplayBackend>(displayName, executor);
    }
    return nullptr;
}

} // namespace slatewick::platform::display
