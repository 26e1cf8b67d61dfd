#include "platform/Log.hpp"
#include "platform/WindowSystemChoice.hpp"
#include "platform/display/virtual/VirtualDisplayBackend.hpp"
#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/display/virtual/x11/X11VirtualDisplayBackend.hpp"

namespace slatewick::platform::display {

std::unique_ptr<VirtualDisplayBackend> makeVirtualDisplayBackend(const std::string& displayName) {
    auto choice = chooseWindowSystem(displayName);
    switch (choice.system) {
    case WindowSystem::x11:
        return std::make_unique<X11VirtualDisplayBackend>(choice.displayName);
    case WindowSystem::gnomeWayland:
        return std::make_unique<GnomeVirtualDisplayBackend>(std::move(choice.bus));
    case WindowSystem::none:
        break;
    }
    Log("com.tallowfen.slatewicknova.mac", "VirtualDisplay").error("{}", choice.problem);
    return nullptr;
}

} // namespace slatewick::platform::display
