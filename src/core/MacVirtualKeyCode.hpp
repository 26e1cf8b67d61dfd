#pragma once

#include <cstdint>
#include <string>

namespace slatewick::core {

// Named macOS virtual key codes: the code of a key by its place on a US (ANSI) keyboard.
struct MacVirtualKeyCode {
    MacVirtualKeyCode() = delete;

    static constexpr std::uint16_t a = 0;
    static constexpr std::uint16_t s = 1;
    static constexpr std::uint16_t d = 2;
    static constexpr std::uint16_t f = 3;
    static constexpr std::uint16_t h = 4;
    static constexpr std::uint16_t g = 5;
    static constexpr std::uint16_t z = 6;
    static constexpr std::uint16_t x = 7;
    static constexpr std::uint16_t c = 8;
    static constexpr std::uint16_t v = 9;
    static constexpr std::uint16_t b = 11;
    static constexpr std::uint16_t q = 12;
    static constexpr std::uint16_t w = 13;
    static constexpr std::uint16_t e = 14;
    static constexpr std::uint16_t r = 15;
    static constexpr std::uint16_t y = 16;
    static constexpr std::uint16_t t = 17;
    static constexpr std::uint16_t digit1 = 18;
    static constexpr std::uint16_t digit2 = 19;
    static constexpr std::uint16_t digit3 = 20;
    static constexpr std::uint16_t digit4 = 21;
    static constexpr std::uint16_t digit6 = 22;
    static constexpr std::uint16_t digit5 = 23;
    static constexpr std::uint16_t equal = 24;
    static constexpr std::uint16_t digit9 = 25;
    static constexpr std::uint16_t digit7 = 26;
    static constexpr std::uint16_t minus = 27;
    static constexpr std::uint16_t digit8 = 28;
    static constexpr std::uint16_t digit0 = 29;
    static constexpr std::uint16_t rightBracket = 30;
    static constexpr std::uint16_t o = 31;
    static constexpr std::uint16_t u = 32;
    static constexpr std::uint16_t leftBracket = 33;
    static constexpr std::uint16_t i = 34;
    static constexpr std::uint16_t p = 35;
    static constexpr std::uint16_t returnKey = 36;
    static constexpr std::uint16_t l = 37;
    static constexpr std::uint16_t j = 38;
    static constexpr std::uint16_t quote = 39;
    static constexpr std::uint16_t k = 40;
    static constexpr std::uint16_t semicolon = 41;
    static constexpr std::uint16_t backslash = 42;
    static constexpr std::uint16_t comma = 43;
    static constexpr std::uint16_t slash = 44;
    static constexpr std::uint16_t n = 45;
    static constexpr std::uint16_t m = 46;
    static constexpr std::uint16_t period = 47;
    static constexpr std::uint16_t tab = 48;
    static constexpr std::uint16_t space = 49;
    static constexpr std::uint16_t grave = 50;
    // `delete` is a C++ keyword.
    static constexpr std::uint16_t deleteKey = 51;
    static constexpr std::uint16_t escape = 53;
    static constexpr std::uint16_t command = 55;
    static constexpr std::uint16_t shift = 56;
    static constexpr std::uint16_t option = 58;
    static constexpr std::uint16_t control = 59;
    static constexpr std::uint16_t forwardDelete = 117;
    static constexpr std::uint16_t leftArrow = 123;
    static constexpr std::uint16_t rightArrow = 124;
    static constexpr std::uint16_t downArrow = 125;
    static constexpr std::uint16_t upArrow = 126;
    // No key at all: a chord with this code presses nothing, and its label is empty.
    static constexpr std::uint16_t noKey = 65535;

    static std::string keyLabel(std::uint16_t keyCode);
};

// The label shown for a key, fixed for a US layout: "A", "⏎", "←", or "K" and the code for a
// key without a name (the modifier keys included); empty for noKey.
std::string keyLabel(std::uint16_t keyCode);

} // namespace slatewick::core
