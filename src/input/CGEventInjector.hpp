#pragma once

#include "core/DisplayPoint.hpp"
#include "core/DisplayRect.hpp"
#include "core/HoverStabilityFilter.hpp"
#include "core/PressureCurve.hpp"
#include "platform/events/CGEventPosting.hpp"
#include "protocol/PencilInputPacket.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace slatewick::input {

// Turns pencil and finger samples from the iPad into tablet and mouse events: pressure curve,
// hover filter and proximity are its own. Main thread only. Virtual so that the coordinator's
// tests can record samples instead.
class CGEventInjector {
public:
    // Event flags (command 0x100000, shift 0x20000, option 0x80000, control 0x40000).
    using ModifierFlagsProvider = std::function<std::uint64_t()>;
    // Seconds of a monotonic clock.
    using Now = std::function<double()>;

    static constexpr std::uint32_t defaultDeviceID = 0xBEEF;
    // A hover sample this long after the last proximity report re-reports proximity.
    static constexpr double proximityRefreshSeconds = 0.2;

    CGEventInjector(std::uint32_t deviceID, platform::events::CGEventPosting& poster, Now now);
    virtual ~CGEventInjector() = default;
    CGEventInjector(const CGEventInjector&) = delete;
    CGEventInjector& operator=(const CGEventInjector&) = delete;

    virtual void setPressureCurve(core::PressureCurve curve);
    virtual const core::PressureCurve& pressureCurve() const;
    // Modifier flags added to pen events.
    virtual void setActiveModifierFlagsProvider(ModifierFlagsProvider provider);

    // Ends a stroke that is down, leaves proximity and forgets the hover history. Never fails.
    virtual void resetPenState();
    // Posts the events of one sample at `point` (global points) on the display with `bounds`.
    virtual void handlePencilInput(const protocol::PencilInputPacket& packet,
                                   core::DisplayPoint point, core::DisplayRect bounds);
    // Posts a proximity enter or leave at `point` and notes the time (seconds).
    void postProximity(bool entering, core::DisplayPoint point, double timestamp);

    bool lastButtonDown() const { return lastButtonDown_; }
    bool activeStrokeIsFinger() const { return activeStrokeIsFinger_; }
    bool inProximity() const { return inProximity_; }

private:
    using Event = platform::events::PointerEvent;

    void endActiveStroke();
    void postHoverMove(const protocol::PencilInputPacket& packet, core::DisplayPoint point);
    void postPenMouseEvent(Event::Type type, const protocol::PencilInputPacket& packet,
                           core::DisplayPoint point);
    void postFingerEvent(Event::Type type, core::DisplayPoint point);
    void handleHover(const protocol::PencilInputPacket& packet, core::DisplayPoint point, double t,
                     bool always);
    void seedStrokeEventNumber();
    Event baseEvent(Event::Type type, core::DisplayPoint point) const;
    std::uint64_t providerFlags() const;

    core::PressureCurve pressureCurve_{core::PressureCurvePreset::linear};
    ModifierFlagsProvider activeModifierFlagsProvider_;
    std::uint32_t deviceID_;
    platform::events::CGEventPosting& poster_;
    Now now_;
    bool inProximity_ = false;
    core::DisplayPoint lastPenPoint_{0, 0};
    double lastProximityReportAt_ = 0;
    bool lastButtonDown_ = false;
    bool activeStrokeIsFinger_ = false;
    std::optional<core::DisplayPoint> lastDragPoint_;
    std::uint16_t strokeEventNumber_ = 0;
    core::HoverStabilityFilter hoverFilter_;
};

} // namespace slatewick::input
