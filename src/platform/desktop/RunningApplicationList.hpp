#pragma once

#include <string>
#include <vector>

namespace slatewick::platform {

// The applications that have windows on the desktop now, one entry per application.
class RunningApplicationList {
public:
    struct Application {
        // The name a user knows the application by; empty when none is known.
        std::string name;
        // The id that stands for a bundle identifier here (the same id the active-window
        // monitor reports); empty when none is known.
        std::string applicationID;
        // An application a user switches to (it has normal windows), not a panel, dock or
        // background helper.
        bool isRegular = true;

        friend bool operator==(const Application&, const Application&) = default;
    };

    virtual ~RunningApplicationList() = default;

    // Main thread. In the order the desktop gives them.
    virtual std::vector<Application> runningApplications() = 0;
};

} // namespace slatewick::platform
