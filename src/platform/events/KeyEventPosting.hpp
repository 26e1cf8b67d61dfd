#pragma once

#include <cstdint>
#include <string_view>

namespace slatewick::platform::events {

// Modifier keys as this desktop has them.
struct KeyModifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;

    friend bool operator==(const KeyModifiers&, const KeyModifiers&) = default;
};

// Where the keyboard injector's events go. Keys are named by macOS virtual key codes (the
// code of a key by its place on a US keyboard). A backend presses and releases the modifier
// keys itself so that they match what each call asks for; they stay down between calls until
// a call asks otherwise.
class KeyEventPosting {
public:
    virtual ~KeyEventPosting() = default;

    // False, posting nothing, when the code names no key this desktop has.
    virtual bool postKey(std::uint16_t macKeyCode, bool down, KeyModifiers modifiers) = 0;
    // Presses or releases modifier keys only, so that exactly `modifiers` are down.
    virtual void holdModifiers(KeyModifiers modifiers) = 0;
    // Types one user-perceived character (UTF-8) as text, whatever the keyboard layout has,
    // with no modifier down.
    virtual void typeCharacter(std::string_view utf8) = 0;
    // A stretch of typing has ended: what is queued goes out, and what could not be typed is
    // reported.
    virtual void finishTyping() = 0;
    // The session has ended: gives back whatever typing borrowed from the keyboard map (a
    // backend keeps it across texts, so that clients still reading a key see its symbol).
    virtual void returnBorrowedKeys() {}
    // Fine scroll by pixel deltas: positive y scrolls up, positive x scrolls left.
    virtual void scroll(std::int32_t deltaX, std::int32_t deltaY, KeyModifiers modifiers) = 0;
};

} // namespace slatewick::platform::events
