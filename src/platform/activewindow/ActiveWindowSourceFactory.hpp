#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/activewindow/ActiveWindowSource.hpp"

#include <memory>

namespace slatewick::platform {

// The X11 source when $DISPLAY opens; otherwise one that never has an active window, so the
// host runs without a display and simply sends no pencil shortcuts.
std::unique_ptr<ActiveWindowSource> makeActiveWindowSource(MainExecutor& executor);

} // namespace slatewick::platform
