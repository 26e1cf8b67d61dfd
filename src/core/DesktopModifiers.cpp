#include "core/DesktopModifiers.hpp"

#include <array>

namespace slatewick::core {
namespace {

struct Row {
    ModifierMask mac;
    DesktopModifiers desktop;
    // The row that names the modifier when a desktop chord is recorded.
    bool recordsAs;
};

constexpr std::array<Row, 4> table{{
    {ModifierMask::command(), DesktopModifiers::control(), true},
    {ModifierMask::control(), DesktopModifiers::control(), false},
    {ModifierMask::option(), DesktopModifiers::alt(), true},
    {ModifierMask::shift(), DesktopModifiers::shift(), true},
}};

} // namespace

DesktopModifiers desktopModifiers(ModifierMask mask) {
    DesktopModifiers result;
    for (const Row& row : table) {
        if (mask.contains(row.mac)) {
            result = result | row.desktop;
        }
    }
    return result;
}

ModifierMask recordedModifierMask(DesktopModifiers modifiers) {
    ModifierMask result;
    for (const Row& row : table) {
        if (row.recordsAs && modifiers.contains(row.desktop)) {
            result.insert(row.mac);
        }
    }
    return result;
}

} // namespace slatewick::core
