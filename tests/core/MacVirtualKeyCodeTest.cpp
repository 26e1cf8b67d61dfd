#include "core/MacVirtualKeyCode.hpp"

#include <gtest/gtest.h>

namespace slatewick::core {
namespace {

TEST(MacVirtualKeyCodeTest, LabelsFollowTheUsLayoutTable) {
    using K = MacVirtualKeyCode;
    const struct {
        std::uint16_t code;
        const char* label;
    } cases[] = {
        {K::a, "A"},
        {K::s, "S"},
        {K::b, "B"},
        {K::t, "T"},
        {K::o, "O"},
        {K::m, "M"},
        {K::digit1, "1"},
        {K::digit6, "6"},
        {K::digit5, "5"},
        {K::digit0, "0"},
        {K::equal, "="},
        {K::minus, "-"},
        {K::rightBracket, "]"},
        {K::leftBracket, "["},
        {K::quote, "'"},
        {K::semicolon, ";"},
        {K::backslash, "\\"},
        {K::comma, ","},
        {K::slash, "/"},
        {K::period, "."},
        {K::grave, "`"},
        {K::returnKey, "\u23CE"},
        {K::tab, "\u21E5"},
        {K::space, "\u2423"},
        {K::deleteKey, "\u232B"},
        {K::escape, "\u238B"},
        {K::forwardDelete, "\u2326"},
        {K::leftArrow, "\u2190"},
        {K::rightArrow, "\u2192"},
        {K::downArrow, "\u2193"},
        {K::upArrow, "\u2191"},
        // Modifier keys and codes without a constant fall to the generic form.
        {K::command, "K55"},
        {K::shift, "K56"},
        {K::option, "K58"},
        {K::control, "K59"},
        {10, "K10"},
        {52, "K52"},
        {300, "K300"},
        {65534, "K65534"},
        {K::noKey, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keyLabel(c.code), c.label) << c.code;
        EXPECT_EQ(MacVirtualKeyCode::keyLabel(c.code), c.label) << c.code;
    }
}

TEST(MacVirtualKeyCodeTest, EveryLetterAndDigitHasItsOwnLabel) {
    using K = MacVirtualKeyCode;
    const std::uint16_t letters[] = {K::a, K::b, K::c, K::d, K::e, K::f, K::g, K::h, K::i,
                                     K::j, K::k, K::l, K::m, K::n, K::o, K::p, K::q, K::r,
                                     K::s, K::t, K::u, K::v, K::w, K::x, K::y, K::z};
    for (std::size_t index = 0; index < std::size(letters); ++index) {
        EXPECT_EQ(keyLabel(letters[index]), std::string(1, static_cast<char>('A' + index)));
    }
    const std::uint16_t digits[] = {K::digit0, K::digit1, K::digit2, K::digit3, K::digit4,
                                    K::digit5, K::digit6, K::digit7, K::digit8, K::digit9};
    for (std::size_t index = 0; index < std::size(digits); ++index) {
        EXPECT_EQ(keyLabel(digits[index]), std::string(1, static_cast<char>('0' + index)));
    }
}

} // namespace
} // namespace slatewick::core
