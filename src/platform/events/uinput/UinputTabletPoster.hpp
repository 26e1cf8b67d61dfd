#pragma once

#include "platform/events/CGEventPosting.hpp"
#include "platform/events/uinput/InputEventSink.hpp"

#include <array>
#include <cstdint>
#include <functional>

namespace slatewick::platform::events::uinput {

// Posts pen events to the uinput tablet and finger events to the uinput absolute pointer.
// Main thread only; no allocation per event.
class UinputTabletPoster final : public CGEventPosting {
public:
    struct ScreenSize {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };
    // The desktop's current size in pixels. Read when a pen comes into range and when a
    // finger goes down: the screen only changes with the display topology, and the
    // coordinator ends every stroke and proximity before that.
    using ScreenSizeSource = std::function<ScreenSize()>;
    using Warp = std::function<void(double x, double y)>;

    UinputTabletPoster(InputEventSink& tablet, InputEventSink& pointer, ScreenSizeSource screen,
                       Warp warp);

    void post(const PointerEvent& event) override;
    void warp(double x, double y) override;

private:
    void postPen(const PointerEvent& event);
    void postFinger(const PointerEvent& event);
    void add(std::uint16_t type, std::uint16_t code, std::int32_t value);
    void addPosition(double x, double y);
    void addAngles(const PointerEvent& event);
    void flush(InputEventSink& sink);
    void refreshScreen();

    InputEventSink& tablet_;
    InputEventSink& pointer_;
    ScreenSizeSource screen_;
    Warp warp_;
    ScreenSize size_;
    bool penInRange_ = false;
    bool penTouching_ = false;
    bool fingerDown_ = false;
    std::array<input_event, 12> buffer_{};
    std::size_t count_ = 0;
};

} // namespace slatewick::platform::events::uinput
