#include "input/CGEventInjector.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace slatewick::input {
namespace {

using protocol::PencilEventType;
using protocol::PencilInputPacket;
using protocol::PencilToolType;

bool isFinger(const PencilInputPacket& packet) {
    return packet.toolType == PencilToolType::finger;
}

// Lean of the pen as the two components of its direction on the glass.
void setTilt(platform::events::PointerEvent& event, const PencilInputPacket& packet) {
    const double altitude = packet.altitudeRad;
    const double azimuth = packet.azimuthRad;
    const double c =
        std::isnan(std::cos(altitude)) ? 1.0 : std::clamp(std::cos(altitude), 0.0, 1.0);
    event.tiltX = std::cos(azimuth) * c;
    event.tiltY = std::sin(azimuth) * c;
    double r = std::fmod(static_cast<double>(packet.rollAngleRad) * 180 / std::numbers::pi, 360.0);
    if (r < 0) {
        r += 360;
    }
    // A tiny negative roll lands on 360 after the addition; NaN or infinite roll is upright.
    event.rotationDegrees = std::isfinite(r) && r < 360 ? r : 0.0;
}

} // namespace

CGEventInjector::CGEventInjector(std::uint32_t deviceID, platform::events::CGEventPosting& poster,
                                 Now now)
    : deviceID_(deviceID), poster_(poster), now_(std::move(now)) {}

void CGEventInjector::setPressureCurve(core::PressureCurve curve) {
    pressureCurve_ = std::move(curve);
}

const core::PressureCurve& CGEventInjector::pressureCurve() const {
    return pressureCurve_;
}

void CGEventInjector::setActiveModifierFlagsProvider(ModifierFlagsProvider provider) {
    activeModifierFlagsProvider_ = std::move(provider);
}

std::uint64_t CGEventInjector::providerFlags() const {
    return activeModifierFlagsProvider_ ? activeModifierFlagsProvider_() : 0;
}

CGEventInjector::Event CGEventInjector::baseEvent(Event::Type type,
                                                  core::DisplayPoint point) const {
    Event event;
    event.type = type;
    event.x = point.x;
    event.y = point.y;
    event.deviceID = deviceID_;
    event.eventNumber = strokeEventNumber_;
    return event;
}

void CGEventInjector::handlePencilInput(const PencilInputPacket& packet, core::DisplayPoint point,
                                        core::DisplayRect bounds) {
    if (!(bounds.width >= 1) || !(bounds.height >= 1) || !std::isfinite(bounds.x) ||
        !std::isfinite(bounds.y) || !std::isfinite(bounds.width) || !std::isfinite(bounds.height) ||
        !std::isfinite(point.x) || !std::isfinite(point.y)) {
        resetPenState();
        return;
    }
    const double maxX = bounds.width > 1 ? bounds.x + bounds.width - 1 : bounds.x;
    const double maxY = bounds.height > 1 ? bounds.y + bounds.height - 1 : bounds.y;
    point = {std::min(maxX, std::max(point.x, bounds.x)),
             std::min(maxY, std::max(point.y, bounds.y))};
    const double t = now_();
    const bool finger = isFinger(packet);

    switch (packet.eventType) {
    case PencilEventType::down:
        endActiveStroke();
        if (!finger && !inProximity_) {
            postProximity(true, point, t);
        }
        seedStrokeEventNumber();
        hoverFilter_.strokeBegan(point);
        poster_.warp(point.x, point.y);
        lastButtonDown_ = true;
        activeStrokeIsFinger_ = finger;
        lastDragPoint_ = point;
        if (finger) {
            postFingerEvent(Event::Type::leftMouseDown, point);
        } else {
            postPenMouseEvent(Event::Type::leftMouseDown, packet, point);
        }
        break;
    case PencilEventType::move:
        if (lastButtonDown_) {
            hoverFilter_.strokeMoved(point);
            lastDragPoint_ = point;
            if (activeStrokeIsFinger_) {
                postFingerEvent(Event::Type::leftMouseDragged, point);
            } else {
                postPenMouseEvent(Event::Type::leftMouseDragged, packet, point);
            }
        } else if (!finger) {
            postHoverMove(packet, point);
        }
        break;
    case PencilEventType::up:
    case PencilEventType::cancel: {
        const core::DisplayPoint p = lastDragPoint_.value_or(point);
        hoverFilter_.strokeEnded(p, packet.timestampNs);
        if (!lastButtonDown_) {
            break;
        }
        const bool wasFinger = activeStrokeIsFinger_;
        lastButtonDown_ = false;
        activeStrokeIsFinger_ = false;
        lastDragPoint_.reset();
        if (wasFinger) {
            postFingerEvent(Event::Type::leftMouseUp, p);
        } else {
            postPenMouseEvent(Event::Type::leftMouseUp, packet, p);
        }
        break;
    }
    case PencilEventType::hoverEnter:
        handleHover(packet, point, t, true);
        break;
    case PencilEventType::hoverMove:
        handleHover(packet, point, t, false);
        break;
    case PencilEventType::hoverExit: {
        if (lastButtonDown_) {
            endActiveStroke();
        }
        const core::DisplayPoint p = hoverFilter_.lastValidHoverPoint().value_or(point);
        if (inProximity_) {
            postProximity(false, p, t);
        }
        break;
    }
    }
}

void CGEventInjector::handleHover(const PencilInputPacket& packet, core::DisplayPoint point,
                                  double t, bool always) {
    if (lastButtonDown_) {
        endActiveStroke();
    }
    if (!hoverFilter_.filterHover(point, packet.timestampNs)) {
        return;
    }
    if (always || !inProximity_ || t - lastProximityReportAt_ >= proximityRefreshSeconds) {
        postProximity(true, point, t);
    }
    postHoverMove(packet, point);
}

void CGEventInjector::postFingerEvent(Event::Type type, core::DisplayPoint point) {
    Event event = baseEvent(type, point);
    event.source = Event::Source::finger;
    event.flags = providerFlags();
    poster_.post(event);
}

void CGEventInjector::postPenMouseEvent(Event::Type type, const PencilInputPacket& packet,
                                        core::DisplayPoint point) {
    lastPenPoint_ = point;
    Event event = baseEvent(type, point);
    event.flags = providerFlags();
    event.pressure =
        type == Event::Type::leftMouseUp ? 0.0 : pressureCurve_.evaluate(packet.pressure);
    setTilt(event, packet);
    poster_.post(event);
}

void CGEventInjector::postHoverMove(const PencilInputPacket& packet, core::DisplayPoint point) {
    lastPenPoint_ = point;
    Event event = baseEvent(Event::Type::mouseMoved, point);
    event.flags = providerFlags();
    setTilt(event, packet);
    poster_.post(event);
}

void CGEventInjector::postProximity(bool entering, core::DisplayPoint point, double timestamp) {
    if (entering) {
        lastPenPoint_ = point;
    }
    Event event = baseEvent(Event::Type::proximity, point);
    event.entering = entering;
    poster_.post(event);
    inProximity_ = entering;
    lastProximityReportAt_ = timestamp;
}

void CGEventInjector::endActiveStroke() {
    if (!lastButtonDown_) {
        return;
    }
    const core::DisplayPoint p = lastDragPoint_.value_or(lastPenPoint_);
    const bool wasFinger = activeStrokeIsFinger_;
    lastButtonDown_ = false;
    activeStrokeIsFinger_ = false;
    lastDragPoint_.reset();
    // A synthesized up carries no modifiers.
    Event event = baseEvent(Event::Type::leftMouseUp, p);
    event.source = wasFinger ? Event::Source::finger : Event::Source::pen;
    poster_.post(event);
}

void CGEventInjector::resetPenState() {
    endActiveStroke();
    if (inProximity_) {
        postProximity(false, lastPenPoint_, now_());
    }
    hoverFilter_ = core::HoverStabilityFilter();
    lastProximityReportAt_ = 0;
}

// Numbers each stroke; this desktop has no system click counter to start from, so the first
// stroke is 1. Never 0.
void CGEventInjector::seedStrokeEventNumber() {
    strokeEventNumber_ = static_cast<std::uint16_t>(strokeEventNumber_ + 1);
    if (strokeEventNumber_ == 0) {
        strokeEventNumber_ = 1;
    }
}

} // namespace slatewick::input
