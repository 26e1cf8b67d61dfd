#include "platform/events/x11/KeySymTable.hpp"

#include <array>

namespace slatewick::platform::events::x11 {
namespace {

// Indexed by the macOS code; 0 where the Mac has no key or this desktop none to match.
constexpr std::array<std::uint32_t, 127> table = [] {
    std::array<std::uint32_t, 127> t{};
    const char letters[] = "asdfhgzxcv";
    for (int i = 0; i < 10; ++i) {
        t[static_cast<std::size_t>(i)] = static_cast<unsigned char>(letters[i]);
    }
    t[11] = 'b', t[12] = 'q', t[13] = 'w', t[14] = 'e', t[15] = 'r', t[16] = 'y', t[17] = 't';
    t[18] = '1', t[19] = '2', t[20] = '3', t[21] = '4', t[22] = '6', t[23] = '5';
    t[24] = '=', t[25] = '9', t[26] = '7', t[27] = '-', t[28] = '8', t[29] = '0';
    t[30] = ']', t[31] = 'o', t[32] = 'u', t[33] = '[', t[34] = 'i', t[35] = 'p';
    t[36] = 0xff0d; // Return
    t[37] = 'l', t[38] = 'j', t[39] = '\'', t[40] = 'k', t[41] = ';', t[42] = '\\';
    t[43] = ',', t[44] = '/', t[45] = 'n', t[46] = 'm', t[47] = '.';
    t[48] = 0xff09; // Tab
    t[49] = ' ';
    t[50] = '`';
    t[51] = 0xff08; // BackSpace
    t[53] = 0xff1b; // Escape
    t[54] = 0xffe4; // right Command: Control_R
    t[55] = 0xffe3; // Command: Control_L
    t[56] = 0xffe1; // Shift_L
    t[57] = 0xffe5; // Caps_Lock
    t[58] = 0xffe9; // Option: Alt_L
    t[59] = 0xffe3; // Control_L
    t[60] = 0xffe2; // Shift_R
    t[61] = 0xffea; // Alt_R
    t[62] = 0xffe4; // Control_R
    t[65] = 0xffae; // KP_Decimal
    t[67] = 0xffaa; // KP_Multiply
    t[69] = 0xffab; // KP_Add
    t[71] = 0xff7f; // Num_Lock where the Mac has Clear
    t[75] = 0xffaf; // KP_Divide
    t[76] = 0xff8d; // KP_Enter
    t[78] = 0xffad; // KP_Subtract
    t[81] = 0xffbd; // KP_Equal
    for (std::size_t i = 0; i < 8; ++i) {
        t[82 + i] = 0xffb0 + static_cast<std::uint32_t>(i); // KP_0 … KP_7
    }
    t[91] = 0xffb8, t[92] = 0xffb9; // KP_8, KP_9
    // F1 … F15 (0xffbe + n − 1) at the Mac's scattered codes.
    t[122] = 0xffbe, t[120] = 0xffbf, t[99] = 0xffc0, t[118] = 0xffc1, t[96] = 0xffc2;
    t[97] = 0xffc3, t[98] = 0xffc4, t[100] = 0xffc5, t[101] = 0xffc6, t[109] = 0xffc7;
    t[103] = 0xffc8, t[111] = 0xffc9, t[105] = 0xffca, t[107] = 0xffcb, t[113] = 0xffcc;
    t[114] = 0xff63; // Insert where the Mac has Help
    t[115] = 0xff50; // Home
    t[116] = 0xff55; // Prior
    t[117] = 0xffff; // Delete (forward)
    t[119] = 0xff57; // End
    t[121] = 0xff56; // Next
    t[123] = 0xff51, t[124] = 0xff53, t[125] = 0xff54, t[126] = 0xff52; // Left Right Down Up
    return t;
}();

} // namespace

std::uint32_t keysymForMacKeyCode(std::uint16_t macKeyCode) {
    return macKeyCode < table.size() ? table[macKeyCode] : 0;
}

std::optional<std::uint16_t> macKeyCodeForKeysym(std::uint32_t keysym) {
    if (keysym == 0) {
        return std::nullopt;
    }
    for (std::size_t code = 0; code < table.size(); ++code) {
        if (table[code] == keysym) {
            return static_cast<std::uint16_t>(code);
        }
    }
    return std::nullopt;
}

std::uint32_t keysymForCodePoint(char32_t codePoint) {
    if ((codePoint >= 0x20 && codePoint <= 0x7e) || (codePoint >= 0xa0 && codePoint <= 0xff)) {
        return codePoint;
    }
    return 0x0100'0000u + static_cast<std::uint32_t>(codePoint);
}

} // namespace slatewick::platform::events::x11
