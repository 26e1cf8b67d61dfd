#pragma once

#include "core/ModifierMask.hpp"

namespace slatewick::input {

// Posts the keys the iPad presses and holds. Main thread only.
//
// Only what the coordinator relies on is here so far; key posting arrives with the event
// backend.
class KeyboardEventInjector {
public:
    KeyboardEventInjector() = default;
    KeyboardEventInjector(const KeyboardEventInjector&) = delete;
    KeyboardEventInjector& operator=(const KeyboardEventInjector&) = delete;

    // The modifiers currently held down on behalf of the iPad.
    core::ModifierMask activeHeldModifiers;

    // Key-up for every key held for the iPad; every hold count goes back to zero.
    void releaseAllKeys();
};

} // namespace slatewick::input
