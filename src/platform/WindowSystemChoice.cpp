#include "platform/WindowSystemChoice.hpp"

#include "platform/gnome/MutterBus.hpp"

#include <cstdlib>

namespace slatewick::platform {

namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

} // namespace

WindowSystemChoice chooseWindowSystem(const std::string& displayName) {
    WindowSystemChoice choice;
    if (!displayName.empty()) {
        choice.system = WindowSystem::x11;
        choice.displayName = displayName;
        return choice;
    }
    std::string waylandProblem;
    if (isSet("WAYLAND_DISPLAY")) {
        try {
            auto bus = gnome::MutterBus::shared();
            if (bus->hasMutterServices()) {
                choice.system = WindowSystem::gnomeWayland;
                choice.bus = std::move(bus);
                return choice;
            }
            waylandProblem = "the Wayland compositor offers no GNOME screen-cast, remote-desktop "
                             "and display services on the session bus";
        } catch (const gnome::MutterError& e) {
            waylandProblem =
                std::string("the Wayland session has no usable session bus (") + e.what() + ")";
        }
    }
    if (isSet("DISPLAY")) {
        choice.system = WindowSystem::x11;
        return choice;
    }
    choice.problem =
        waylandProblem.empty()
            ? "No desktop to show: neither an X display (DISPLAY) nor a GNOME "
              "Wayland session (WAYLAND_DISPLAY) is set"
            : "No desktop to show: " + waylandProblem + ", and no X display (DISPLAY) is set";
    return choice;
}

} // namespace slatewick::platform
