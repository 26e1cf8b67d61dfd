#pragma once

#include "platform/events/CGEventPosting.hpp"
#include "platform/events/InputPermission.hpp"
#include "platform/events/KeyEventPosting.hpp"

#include <memory>
#include <string>

namespace slatewick::platform::events {

// The posters of this desktop, with what they could get.
struct EventPosters {
    std::unique_ptr<CGEventPosting> pointer;
    std::unique_ptr<KeyEventPosting> keys;
    // True when pen events go to a uinput tablet (pressure and tilt); false when they fall
    // back to the desktop's pointer (XTest, or the GNOME compositor's remote desktop).
    bool tablet = false;
};

// For the session's window system (see chooseWindowSystem): the uinput tablet and pointer where
// /dev/uinput opens, else the desktop's pointer; keys through XTest on X11 and through the
// compositor's remote desktop on GNOME. Throws when there is no desktop or its display cannot
// be opened.
EventPosters makeEventPosters(const std::string& display = {},
                              const std::string& uinputPath = "/dev/uinput");

} // namespace slatewick::platform::events
