#include "platform/Log.hpp"
#include "platform/WindowSystemChoice.hpp"
#include "platform/display/DisplayListBackend.hpp"
#include "platform/display/gnome/GnomeDisplayListBackend.hpp"
#include "platform/display/x11/RandRDisplayBackend.hpp"

namespace slatewick::platform::display {

std::unique_ptr<DisplayListBackend> makeDisplayListBackend(const std::string& displayName,
                                                           MainExecutor& executor) {
    auto choice = chooseWindowSystem(displayName);
    switch (choice.system) {
    case WindowSystem::x11:
        return std::make_unique<RandRDisplayBackend>(choice.displayName, executor);
    case WindowSystem::gnomeWayland:
        return std::make_unique<GnomeDisplayListBackend>(std::move(choice.bus), executor);
    case WindowSystem::none:
        break;
    }
    Log("com.tallowfen.slatewicknova.mac", "Displays").error("{}", choice.problem);
    return nullptr;
}

} // namespace slatewick::platform::display
