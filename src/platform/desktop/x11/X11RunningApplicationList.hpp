#pragma once

#include "platform/activewindow/x11/X11ActiveWindowSource.hpp"
#include "platform/desktop/RunningApplicationList.hpp"

#include <string>

namespace slatewick::platform {

// The applications with managed windows on an X11 desktop: the window manager's client list,
// one entry per application id (the id the active-window monitor reports for the same
// window), in the order each application's first window appears. This program is left out.
class X11RunningApplicationList final : public RunningApplicationList {
public:
    // `windows` outlives the list.
    X11RunningApplicationList(X11ActiveWindowSource& windows, std::string hostApplicationID);

    std::vector<Application> runningApplications() override;

private:
    X11ActiveWindowSource& windows_;
    const std::string hostApplicationID_;
};

} // namespace slatewick::platform
