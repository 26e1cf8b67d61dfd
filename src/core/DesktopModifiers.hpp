#pragma once

#include "core/ModifierMask.hpp"

#include <cstdint>

namespace slatewick::core {

// The modifiers as this desktop knows them. The iPad speaks in macOS modifiers; Linux
// applications put their shortcuts on Control where macOS puts them on Command, so a chord
// such as Command+Z (undo) must arrive as Ctrl+Z.
class DesktopModifiers {
public:
    constexpr DesktopModifiers() = default;

    static constexpr DesktopModifiers control() { return DesktopModifiers(1); }
    static constexpr DesktopModifiers alt() { return DesktopModifiers(2); }
    static constexpr DesktopModifiers shift() { return DesktopModifiers(4); }

    constexpr std::uint8_t bits() const { return bits_; }
    constexpr bool isEmpty() const { return bits_ == 0; }
    constexpr bool contains(DesktopModifiers m) const { return (bits_ & m.bits_) == m.bits_; }
    constexpr DesktopModifiers operator|(DesktopModifiers o) const {
        return DesktopModifiers(static_cast<std::uint8_t>(bits_ | o.bits_));
    }
    constexpr DesktopModifiers operator-(DesktopModifiers o) const {
        return DesktopModifiers(static_cast<std::uint8_t>(bits_ & ~o.bits_));
    }
    constexpr bool operator==(const DesktopModifiers&) const = default;

private:
    constexpr explicit DesktopModifiers(std::uint8_t bits) : bits_(bits) {}
    std::uint8_t bits_ = 0;
};

// The one table between the two: Command and Control both become Control, Option becomes
// Alt, Shift stays Shift. Space and unknown bits are no desktop modifier.
DesktopModifiers desktopModifiers(ModifierMask mask);

// The inverse used when a chord is recorded on this desktop: Control records as Command (so
// the recorded chord replays as Control here and means the same shortcut on a Mac), Alt as
// Option, Shift as Shift.
ModifierMask recordedModifierMask(DesktopModifiers modifiers);

} // namespace slatewick::core
