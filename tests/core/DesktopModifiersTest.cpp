#include "core/DesktopModifiers.hpp"

#include <gtest/gtest.h>

namespace slatewick::core {
namespace {

const auto ctrl = DesktopModifiers::control();
const auto alt = DesktopModifiers::alt();
const auto shift = DesktopModifiers::shift();

TEST(DesktopModifiersTest, MacModifiersMapOntoTheDesktopConvention) {
    const struct {
        ModifierMask mac;
        DesktopModifiers desktop;
    } cases[] = {
        {ModifierMask::command(), ctrl},
        {ModifierMask::control(), ctrl},
        {{ModifierMask::command(), ModifierMask::control()}, ctrl},
        {ModifierMask::option(), alt},
        {ModifierMask::shift(), shift},
        {{ModifierMask::command(), ModifierMask::shift(), ModifierMask::option()},
         ctrl | alt | shift},
        {ModifierMask::space(), {}},
        {ModifierMask(0xFFFF'FFE0), {}},
        {ModifierMask(), {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(desktopModifiers(c.mac), c.desktop) << c.mac.rawValue();
    }
}

TEST(DesktopModifiersTest, RecordingControlGivesCommandAndReplaysAsControl) {
    const struct {
        DesktopModifiers desktop;
        ModifierMask recorded;
    } cases[] = {
        {ctrl, ModifierMask::command()},
        {alt, ModifierMask::option()},
        {shift, ModifierMask::shift()},
        {ctrl | shift, {ModifierMask::command(), ModifierMask::shift()}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recordedModifierMask(c.desktop), c.recorded) << int(c.desktop.bits());
        EXPECT_EQ(desktopModifiers(recordedModifierMask(c.desktop)), c.desktop);
    }
}

} // namespace
} // namespace slatewick::core
