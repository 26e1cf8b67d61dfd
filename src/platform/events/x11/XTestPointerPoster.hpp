#pragma once

#include "platform/events/CGEventPosting.hpp"
#include "platform/events/x11/XConnection.hpp"

#include <memory>

namespace slatewick::platform::events::x11 {

// The pointer through XTest, where no uinput tablet can be made: the pen moves the pointer
// and presses the left button like a finger, without pressure, tilt or proximity.
class XTestPointerPoster final : public CGEventPosting {
public:
    explicit XTestPointerPoster(std::shared_ptr<const XConnection> connection);

    void post(const PointerEvent& event) override;
    void warp(double x, double y) override;

private:
    std::shared_ptr<const XConnection> connection_;
    bool buttonDown_ = false;
};

} // namespace slatewick::platform::events::x11
