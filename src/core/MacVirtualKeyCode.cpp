#include "core/MacVirtualKeyCode.hpp"

#include <string_view>

namespace slatewick::core {

namespace {

// Labels by key code below 127; empty where the code has no label of its own.
constexpr std::string_view labelTable[127] = {
    "A",      "S",      "D",  "F",      "H",      "G",      "Z", "X", // 0-7
    "C",      "V",      "",   "B",      "Q",      "W",      "E", "R", // 8-15
    "Y",      "T",      "1",  "2",      "3",      "4",      "6", "5", // 16-23
    "=",      "9",      "7",  "-",      "8",      "0",      "]", "O", // 24-31
    "U",      "[",      "I",  "P",      "\u23CE", "L",      "J", "'", // 32-39
    "K",      ";",      "\\", ",",      "/",      "N",      "M", ".", // 40-47
    "\u21E5", "\u2423", "`",  "\u232B", "",       "\u238B",           // 48-53
};

} // namespace

std::string keyLabel(std::uint16_t keyCode) {
    switch (keyCode) {
    case MacVirtualKeyCode::noKey:
        return "";
    case MacVirtualKeyCode::forwardDelete:
        return "\u2326";
    case MacVirtualKeyCode::leftArrow:
        return "\u2190";
    case MacVirtualKeyCode::rightArrow:
        return "\u2192";
    case MacVirtualKeyCode::downArrow:
        return "\u2193";
    case MacVirtualKeyCode::upArrow:
        return "\u2191";
    default:
        break;
    }
    if (keyCode < std::size(labelTable) && !labelTable[keyCode].empty()) {
        return std::string(labelTable[keyCode]);
    }
    // Appended, not "K" + string: GCC 12 at -O3 warns falsely (-Wrestrict) on that form.
    std::string label = "K";
    label += std::to_string(keyCode);
    return label;
}

std::string MacVirtualKeyCode::keyLabel(std::uint16_t keyCode) {
    return core::keyLabel(keyCode);
}

} // namespace slatewick::core
