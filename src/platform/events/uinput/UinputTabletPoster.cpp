#include "platform/events/uinput/UinputTabletPoster.hpp"

#include "platform/events/uinput/UinputDeviceDescription.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace slatewick::platform::events::uinput {
namespace {

using Type = PointerEvent::Type;

// A desktop point to the fixed axis range. libinput puts unit u at u * size / range; the
// unit is the one holding the point, moved up to the first unit of the point's pixel where that
// lies below the pixel (a unit is narrower than a pixel), so the point an application sees is
// in the same pixel and at most one unit short of it.
std::int32_t toAxis(double point, std::uint32_t screenSize) {
    if (screenSize == 0 || !std::isfinite(point) || point <= 0) {
        return 0;
    }
    const double range = static_cast<double>(positionMaximum) + 1;
    const double limited = std::min(point, static_cast<double>(screenSize) - 1e-9);
    const auto pixel = static_cast<std::int64_t>(std::floor(limited));
    const std::int64_t firstOfPixel =
        (pixel * (std::int64_t{positionMaximum} + 1) + screenSize - 1) / screenSize;
    const auto holding = static_cast<std::int64_t>(std::floor(limited * range / screenSize));
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::max(holding, firstOfPixel), 0, positionMaximum));
}

// libinput reads the pen's ABS_Z as an art pen's barrel, whose zero has the buttons pointing
// east, and adds a quarter turn; the axis carries the rotation a quarter turn back so that what
// an application sees is the rotation given, to the nearest tenth of a degree.
std::int32_t rotationAxis(double degrees) {
    if (!std::isfinite(degrees)) {
        return 0;
    }
    const double turned = std::fmod(std::fmod(degrees - 90, 360) + 360, 360);
    return static_cast<std::int32_t>(std::lround(turned * rotationSteps / 360) % rotationSteps);
}

std::int32_t degrees(double radians) {
    return static_cast<std::int32_t>(std::clamp(std::lround(radians * 180 / std::numbers::pi),
                                                -long(tiltMaximum), long(tiltMaximum)));
}

} // namespace

UinputTabletPoster::UinputTabletPoster(InputEventSink& tablet, InputEventSink& pointer,
                                       ScreenSizeSource screen, Warp warp)
    : tablet_(tablet), pointer_(pointer), screen_(std::move(screen)), warp_(std::move(warp)) {}

void UinputTabletPoster::post(const PointerEvent& event) {
    if (event.source == PointerEvent::Source::finger && event.type != Type::proximity) {
        postFinger(event);
    } else {
        postPen(event);
    }
}

void UinputTabletPoster::warp(double x, double y) {
    if (warp_) {
        warp_(x, y);
    }
}

void UinputTabletPoster::refreshScreen() {
    if (screen_) {
        size_ = screen_();
    }
}

void UinputTabletPoster::add(std::uint16_t type, std::uint16_t code, std::int32_t value) {
    input_event& e = buffer_[count_++];
    e = {};
    e.type = type;
    e.code = code;
    e.value = value;
}

void UinputTabletPoster::addPosition(double x, double y) {
    add(EV_ABS, ABS_X, toAxis(x, size_.width));
    add(EV_ABS, ABS_Y, toAxis(y, size_.height));
}

// The event's tilt is the pen's direction projected on the glass (x, y); its height above the
// glass follows from them, and each axis's angle is the lean in that plane.
void UinputTabletPoster::addAngles(const PointerEvent& event) {
    const double tx = std::isfinite(event.tiltX) ? std::clamp(event.tiltX, -1.0, 1.0) : 0.0;
    const double ty = std::isfinite(event.tiltY) ? std::clamp(event.tiltY, -1.0, 1.0) : 0.0;
    const double up = std::sqrt(std::max(0.0, 1 - tx * tx - ty * ty));
    add(EV_ABS, ABS_TILT_X, degrees(std::atan2(tx, up)));
    add(EV_ABS, ABS_TILT_Y, degrees(std::atan2(ty, up)));
    add(EV_ABS, ABS_Z, rotationAxis(event.rotationDegrees));
}

void UinputTabletPoster::flush(InputEventSink& sink) {
    add(EV_SYN, SYN_REPORT, 0);
    sink.write(std::span<const input_event>(buffer_.data(), count_));
    count_ = 0;
}

void UinputTabletPoster::postPen(const PointerEvent& event) {
    const bool leaving = event.type == Type::proximity && !event.entering;
    if (leaving) {
        if (!penInRange_) {
            return;
        }
        addPosition(event.x, event.y);
        add(EV_ABS, ABS_PRESSURE, 0);
        if (penTouching_) {
            add(EV_KEY, BTN_TOUCH, 0);
            penTouching_ = false;
        }
        add(EV_KEY, BTN_TOOL_PEN, 0);
        penInRange_ = false;
        flush(tablet_);
        return;
    }
    // Every tool, the eraser included, is the pen here, and any pen event brings it into
    // range: the desktop ignores a tablet whose tool is out of range.
    const bool enters = !penInRange_;
    if (enters) {
        refreshScreen();
    }
    addPosition(event.x, event.y);
    const bool touching = event.type == Type::leftMouseDown || event.type == Type::leftMouseDragged;
    const double pressure =
        std::isfinite(event.pressure) ? std::clamp(event.pressure, 0.0, 1.0) : 0.0;
    add(EV_ABS, ABS_PRESSURE,
        touching ? static_cast<std::int32_t>(std::lround(pressure * pressureMaximum)) : 0);
    if (event.type != Type::proximity) {
        addAngles(event);
    }
    if (enters) {
        add(EV_KEY, BTN_TOOL_PEN, 1);
        penInRange_ = true;
    }
    if (touching != penTouching_ && event.type != Type::proximity) {
        add(EV_KEY, BTN_TOUCH, touching ? 1 : 0);
        penTouching_ = touching;
    }
    flush(tablet_);
}

void UinputTabletPoster::postFinger(const PointerEvent& event) {
    if (event.type == Type::leftMouseDown) {
        refreshScreen();
    }
    addPosition(event.x, event.y);
    const bool down = event.type == Type::leftMouseDown || event.type == Type::leftMouseDragged;
    if (down != fingerDown_ && event.type != Type::mouseMoved) {
        add(EV_KEY, BTN_LEFT, down ? 1 : 0);
        fingerDown_ = down;
    }
    flush(pointer_);
}

} // namespace slatewick::platform::events::uinput
