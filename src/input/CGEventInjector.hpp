#pragma once

#include "core/DisplayPoint.hpp"
#include "core/DisplayRect.hpp"
#include "core/PressureCurve.hpp"
#include "protocol/PencilInputPacket.hpp"

#include <cstdint>
#include <functional>

namespace slatewick::input {

// Turns pencil and finger samples from the iPad into tablet and mouse events: pressure curve,
// hover filter and proximity are its own. Main thread only. The event backend implements it.
class CGEventInjector {
public:
    // Event flags (command 0x100000, shift 0x20000, option 0x80000, control 0x40000).
    using ModifierFlagsProvider = std::function<std::uint64_t()>;

    virtual ~CGEventInjector() = default;

    virtual void setPressureCurve(core::PressureCurve curve) = 0;
    virtual const core::PressureCurve& pressureCurve() const = 0;
    // Modifier flags added to pen events.
    virtual void setActiveModifierFlagsProvider(ModifierFlagsProvider provider) = 0;

    // Ends a stroke that is down, leaves proximity and forgets the hover history. Never fails.
    virtual void resetPenState() = 0;
    // Posts the events of one sample at `point` (global points) on the display with `bounds`.
    virtual void handlePencilInput(const protocol::PencilInputPacket& packet,
                                   core::DisplayPoint point, core::DisplayRect bounds) = 0;
};

} // namespace slatewick::input
