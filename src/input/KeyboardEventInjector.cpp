#include "input/KeyboardEventInjector.hpp"

namespace slatewick::input {

void KeyboardEventInjector::releaseAllKeys() {
    // Nothing is posted yet, so the held modifiers are the only state to clear.
    activeHeldModifiers = core::ModifierMask();
}

} // namespace slatewick::input
