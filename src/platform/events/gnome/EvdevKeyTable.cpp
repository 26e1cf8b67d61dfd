#include "platform/events/gnome/EvdevKeyTable.hpp"

#include <array>

namespace slatewick::platform::events::gnome {
namespace {

// Indexed by the macOS code.
constexpr std::array<std::uint16_t, 127> table = [] {
    std::array<std::uint16_t, 127> t{};
    // a s d f h g z x c v, (ISO section), b q w e r y t
    const std::uint16_t first[] = {30, 31, 32, 33, 35, 34, 44, 45, 46,
                                   47, 86, 48, 16, 17, 18, 19, 21, 20};
    for (std::size_t i = 0; i < std::size(first); ++i) {
        t[i] = first[i];
    }
    t[18] = 2, t[19] = 3, t[20] = 4, t[21] = 5, t[22] = 7, t[23] = 6;       // 1 2 3 4 6 5
    t[24] = 13, t[25] = 10, t[26] = 8, t[27] = 12, t[28] = 9, t[29] = 11;   // = 9 7 - 8 0
    t[30] = 27, t[31] = 24, t[32] = 22, t[33] = 26, t[34] = 23, t[35] = 25; // ] o u [ i p
    t[36] = 28;                                                             // Return
    t[37] = 38, t[38] = 36, t[39] = 40, t[40] = 37, t[41] = 39, t[42] = 43; // l j ' k ; backslash
    t[43] = 51, t[44] = 53, t[45] = 49, t[46] = 50, t[47] = 52;             // , / n m .
    t[48] = 15;                                                             // Tab
    t[49] = 57;                                                             // Space
    t[50] = 41;                                                             // `
    t[51] = 14;                                                             // Backspace
    t[53] = 1;                                                              // Escape
    t[54] = 97;                                                             // right Command
    t[55] = 29;                                                             // Command
    t[56] = 42;                                                             // Shift
    t[57] = 58;                                                             // Caps Lock
    t[58] = 56;                                                             // Option: Alt
    t[59] = 29;                                                             // Control
    t[60] = 54;                                                             // right Shift
    t[61] = 100;                                                            // right Option
    t[62] = 97;                                                             // right Control
    t[65] = 83, t[67] = 55, t[69] = 78;                                     // keypad . * +
    t[71] = 69;                                     // Num Lock where the Mac has Clear
    t[75] = 98, t[76] = 96, t[78] = 74;             // keypad / Enter -
    t[81] = 117;                                    // keypad =
    t[82] = 82, t[83] = 79, t[84] = 80, t[85] = 81; // keypad 0 1 2 3
    t[86] = 75, t[87] = 76, t[88] = 77, t[89] = 71; // keypad 4 5 6 7
    t[91] = 72, t[92] = 73;                         // keypad 8 9
    // F1 … F15 at the Mac's scattered codes.
    t[122] = 59, t[120] = 60, t[99] = 61, t[118] = 62, t[96] = 63;
    t[97] = 64, t[98] = 65, t[100] = 66, t[101] = 67, t[109] = 68;
    t[103] = 87, t[111] = 88, t[105] = 183, t[107] = 184, t[113] = 185;
    t[114] = 110;                                           // Insert where the Mac has Help
    t[115] = 102;                                           // Home
    t[116] = 104;                                           // Page Up
    t[117] = 111;                                           // Delete (forward)
    t[119] = 107;                                           // End
    t[121] = 109;                                           // Page Down
    t[123] = 105, t[124] = 106, t[125] = 108, t[126] = 103; // Left Right Down Up
    return t;
}();

} // namespace

std::uint32_t evdevKeyForMacKeyCode(std::uint16_t macKeyCode) {
    return macKeyCode < table.size() ? table[macKeyCode] : 0;
}

} // namespace slatewick::platform::events::gnome
