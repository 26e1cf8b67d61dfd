#include "platform/events/x11/XTestPointerPoster.hpp"

#include <utility>

namespace slatewick::platform::events::x11 {

XTestPointerPoster::XTestPointerPoster(std::shared_ptr<const XConnection> connection)
    : connection_(std::move(connection)) {}

void XTestPointerPoster::post(const PointerEvent& event) {
    using Type = PointerEvent::Type;
    if (event.type == Type::proximity) {
        return;
    }
    connection_->motion(event.x, event.y);
    const bool down = event.type == Type::leftMouseDown || event.type == Type::leftMouseDragged;
    if (event.type != Type::mouseMoved && down != buttonDown_) {
        connection_->button(1, down);
        buttonDown_ = down;
    }
    connection_->flush();
}

void XTestPointerPoster::warp(double x, double y) {
    connection_->motion(x, y);
    connection_->flush();
}

} // namespace slatewick::platform::events::x11
