#pragma once

#include "core/PressureCurve.hpp"

#include <cstdint>
#include <functional>

namespace slatewick::input {

// Turns pencil and finger samples from the iPad into tablet and mouse events. Main thread only.
//
// Only what the coordinator relies on is here so far; event posting arrives with the event
// backend.
class CGEventInjector {
public:
    // Event flags (command 0x100000, shift 0x20000, option 0x80000, control 0x40000).
    using ModifierFlagsProvider = std::function<std::uint64_t()>;

    CGEventInjector() = default;
    CGEventInjector(const CGEventInjector&) = delete;
    CGEventInjector& operator=(const CGEventInjector&) = delete;

    // Maps the iPad's pressure to the posted pressure; assigned by the coordinator.
    core::PressureCurve pressureCurve{core::PressureCurvePreset::linear};
    // Modifier flags added to pen events; empty when none are provided.
    ModifierFlagsProvider activeModifierFlagsProvider;

    // Ends a stroke that is down, leaves proximity and forgets the hover history. Never fails.
    void resetPenState();
};

} // namespace slatewick::input
