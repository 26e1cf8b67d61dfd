#include "platform/desktop/x11/X11RunningApplicationList.hpp"

#include <algorithm>

namespace slatewick::platform {

X11RunningApplicationList::X11RunningApplicationList(X11ActiveWindowSource& windows,
                                                     std::string hostApplicationID)
    : windows_(windows), hostApplicationID_(std::move(hostApplicationID)) {}

std::vector<RunningApplicationList::Application> X11RunningApplicationList::runningApplications() {
    std::vector<Application> applications;
    for (const auto window : windows_.clientWindows()) {
        const auto description = windows_.describeWindow(window);
        if (!description || description->applicationID.empty() ||
            description->applicationID == hostApplicationID_) {
            continue;
        }
        const bool regular = windows_.isRegularWindow(window);
        const auto known =
            std::find_if(applications.begin(), applications.end(), [&](const Application& a) {
                return a.applicationID == description->applicationID;
            });
        if (known != applications.end()) {
            // One normal window makes the application one a user switches to.
            known->isRegular = known->isRegular || regular;
            continue;
        }
        applications.push_back({description->applicationName, description->applicationID, regular});
    }
    return applications;
}

} // namespace slatewick::platform
