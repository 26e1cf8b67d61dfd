#include "platform/events/EventPosterFactory.hpp"

#include "platform/Log.hpp"
#include "platform/events/uinput/UinputDevice.hpp"
#include "platform/events/uinput/UinputTabletPoster.hpp"
#include "platform/events/x11/XTestKeyPoster.hpp"
#include "platform/events/x11/XTestPointerPoster.hpp"

namespace slatewick::platform::events {
namespace {

// The uinput poster with the two devices it writes to, owned together.
class OwningUinputPoster final : public CGEventPosting {
public:
    OwningUinputPoster(const std::string& path, std::shared_ptr<const x11::XConnection> x)
        : tablet_(uinput::tabletDescription(), path), pointer_(uinput::pointerDescription(), path),
          x_(std::move(x)),
          poster_(
              tablet_.sink(), pointer_.sink(),
              [x = x_] {
                  const auto size = x->rootSize();
                  return uinput::UinputTabletPoster::ScreenSize{size.width, size.height};
              },
              [x = x_](double px, double py) {
                  x->motion(px, py);
                  x->flush();
              }) {}

    void post(const PointerEvent& event) override { poster_.post(event); }
    void warp(double x, double y) override { poster_.warp(x, y); }

private:
    uinput::UinputDevice tablet_;
    uinput::UinputDevice pointer_;
    std::shared_ptr<const x11::XConnection> x_;
    uinput::UinputTabletPoster poster_;
};

} // namespace

EventPosters makeEventPosters(const std::string& display, const std::string& uinputPath) {
    const Log log("com.tallowfen.slatewicknova.mac", "Input");
    auto connection = std::make_shared<const x11::XConnection>(display);
    EventPosters posters;
    posters.keys = std::make_unique<x11::XTestKeyPoster>(connection);
    try {
        posters.pointer = std::make_unique<OwningUinputPoster>(uinputPath, connection);
        posters.tablet = true;
    } catch (const uinput::UinputError& error) {
        log.notice("No uinput tablet ({}): the pen moves the pointer without pressure or tilt",
                   error.what());
        posters.pointer = std::make_unique<x11::XTestPointerPoster>(connection);
    }
    return posters;
}

} // namespace slatewick::platform::events
