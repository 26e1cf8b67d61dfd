/*
 * Asks chooseWindowSystem once which window system the session has and hands the matching backend
 * what it needs from the answer: the display name for X11, the bus for GNOME.
 */
#include "platform/Log.hpp"
#include "platform/WindowSystemChoice.hpp"
#include "platform/capture/CaptureBackend.hpp"
#include "platform/capture/gnome/GnomeCaptureBackend.hpp"
#include "platform/capture/x11/X11CaptureBackend.hpp"

namespace slatewick::platform::capture {

std::unique_ptr<CaptureBackend> makeCaptureBackend(const std::string& displayName) {
    auto choice = chooseWindowSystem(displayName);
    switch (choice.system) {
    case WindowSystem::x11:
        return std::make_unique<X11CaptureBackend>(choice.displayName);
    case WindowSystem::gnomeWayland:
        return std::make_unique<GnomeCaptureBackend>(std::move(choice.bus));
    case WindowSystem::none:
        break;
    }
    // Both found systems return inside the switch, so the problem text is logged just before the
    // null result.
    Log("com.tallowfen.slatewicknova.mac", "Capture").error("{}", choice.problem);
    return nullptr;
}

} // namespace slatewick::platform::capture
