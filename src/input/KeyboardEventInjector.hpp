#pragma once

#include "core/ModifierMask.hpp"
#include "protocol/CanvasGesturePacket.hpp"

#include <cstdint>
#include <functional>
#include <string_view>

namespace slatewick::input {

// Posts the keys, text and canvas gestures the iPad sends. Main thread only, except typeText.
// The event backend implements it.
class KeyboardEventInjector {
public:
    virtual ~KeyboardEventInjector() = default;

    // The modifiers currently held down on behalf of the iPad.
    virtual core::ModifierMask activeHeldModifiers() const = 0;
    // Key-up for every key held for the iPad; every hold count goes back to zero.
    virtual void releaseAllKeys() = 0;
    // `phase` is the raw key phase of the packet; the injector rejects a value it does not know.
    virtual void handleShortcutCommand(std::uint16_t keyCode, core::ModifierMask modifiers,
                                       std::uint8_t phase) = 0;
    virtual void handleCanvasGesture(const protocol::CanvasGesturePacket& gesture) = 0;
    // Types the text slice by slice, stopping at the first slice for which shouldContinue is
    // false. Called on the coordinator's typing queue, never on the main thread, so that a long
    // text does not hold up the messages behind it; the injector serialises its own posting.
    virtual void typeText(std::string_view text, const std::function<bool()>& shouldContinue) = 0;
};

} // namespace slatewick::input
