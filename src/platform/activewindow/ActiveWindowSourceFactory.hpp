#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/activewindow/ActiveWindowSource.hpp"

#include <memory>
#include <string>

namespace slatewick::platform {

// The X11 source when the display (empty: $DISPLAY) opens; otherwise one that never has an
// active window, so the host runs without a display and simply sends no pencil shortcuts.
std::unique_ptr<ActiveWindowSource> makeActiveWindowSource(MainExecutor& executor,
                                                           const std::string& displayName = {});

} // namespace slatewick::platform
