#include "platform/events/EventPosterFactory.hpp"

#include "platform/Log.hpp"
#include "platform/WindowSystemChoice.hpp"
#include "platform/events/gnome/GnomeEventPosters.hpp"
#include "platform/events/gnome/RemoteDesktopInput.hpp"
#include "platform/events/uinput/UinputDevice.hpp"
#include "platform/events/uinput/UinputTabletPoster.hpp"
#include "platform/events/x11/XTestKeyPoster.hpp"
#include "platform/events/x11/XTestPointerPoster.hpp"
#include "platform/gnome/DisplayConfigState.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "platform/gnome/ScreenCastRegistry.hpp"

#include <stdexcept>

namespace slatewick::platform::events {
namespace {

// The uinput poster with the two devices it writes to, owned together.
class OwningUinputPoster final : public CGEventPosting {
public:
    OwningUinputPoster(const std::string& path, uinput::UinputTabletPoster::ScreenSizeSource size,
                       uinput::UinputTabletPoster::Warp warp)
        : tablet_(uinput::tabletDescription(), path), pointer_(uinput::pointerDescription(), path),
          poster_(tablet_.sink(), pointer_.sink(), std::move(size), std::move(warp)) {}

    void post(const PointerEvent& event) override { poster_.post(event); }
    void warp(double x, double y) override { poster_.warp(x, y); }

private:
    uinput::UinputDevice tablet_;
    uinput::UinputDevice pointer_;
    uinput::UinputTabletPoster poster_;
};

const Log& log() {
    static const Log instance("com.tallowfen.slatewicknova.mac", "Input");
    return instance;
}

EventPosters makeX11Posters(const std::string& display, const std::string& uinputPath) {
    auto connection = std::make_shared<const x11::XConnection>(display);
    EventPosters posters;
    posters.keys = std::make_unique<x11::XTestKeyPoster>(connection);
    try {
        posters.pointer = std::make_unique<OwningUinputPoster>(
            uinputPath,
            [x = connection] {
                const auto size = x->rootSize();
                return uinput::UinputTabletPoster::ScreenSize{size.width, size.height};
            },
            [x = connection](double px, double py) {
                x->motion(px, py);
                x->flush();
            });
        posters.tablet = true;
    } catch (const uinput::UinputError& error) {
        log().notice("No uinput tablet ({}): the pen moves the pointer without pressure or tilt",
                     error.what());
        posters.pointer = std::make_unique<x11::XTestPointerPoster>(connection);
    }
    return posters;
}

EventPosters makeGnomePosters(std::shared_ptr<platform::gnome::MutterBus> bus,
                              const std::string& uinputPath) {
    auto input =
        std::make_shared<gnome::RemoteDesktopInput>(platform::gnome::ScreenCastRegistry::shared());
    EventPosters posters;
    posters.keys = std::make_unique<gnome::GnomeKeyPoster>(input, gnome::LayoutKeymap::ofDesktop());
    try {
        // The compositor injects no stylus; a uinput tablet is an ordinary device to it.
        posters.pointer = std::make_unique<OwningUinputPoster>(
            uinputPath,
            [bus] {
                try {
                    const auto bounds = platform::gnome::desktopBounds(
                        platform::gnome::readDisplayConfigState(*bus));
                    return uinput::UinputTabletPoster::ScreenSize{
                        static_cast<std::uint32_t>(bounds.width),
                        static_cast<std::uint32_t>(bounds.height)};
                } catch (const platform::gnome::MutterError&) {
                    return uinput::UinputTabletPoster::ScreenSize{};
                }
            },
            [input](double px, double py) { input->motion(px, py); });
        posters.tablet = true;
    } catch (const uinput::UinputError& error) {
        log().notice("No uinput tablet ({}): the pen moves the compositor's pointer without "
                     "pressure or tilt",
                     error.what());
        posters.pointer = std::make_unique<gnome::GnomePointerPoster>(input);
    }
    return posters;
}

} // namespace

EventPosters makeEventPosters(const std::string& display, const std::string& uinputPath) {
    auto choice = chooseWindowSystem(display);
    switch (choice.system) {
    case WindowSystem::x11:
        return makeX11Posters(choice.displayName, uinputPath);
    case WindowSystem::gnomeWayland:
        return makeGnomePosters(std::move(choice.bus), uinputPath);
    case WindowSystem::none:
        break;
    }
    throw std::runtime_error(choice.problem);
}

} // namespace slatewick::platform::events
