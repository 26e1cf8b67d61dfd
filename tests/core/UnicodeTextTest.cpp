#include "core/UnicodeText.hpp"

#include <gtest/gtest.h>

namespace slatewick::core::unicode {
namespace {

TEST(UnicodeTextTest, LowerCasingIsFullUnicode) {
    EXPECT_EQ(lowercased("COM.APPLE.SAFARI"), "com.apple.safari");
    EXPECT_EQ(lowercased("\u00C9COLE \u0394\u0395\u039B\u03A4\u0391"),
              "\u00E9cole \u03B4\u03B5\u03BB\u03C4\u03B1");
    // U+0130 lower-cases to two scalars under the full mapping.
    EXPECT_EQ(lowercased("\u0130"), "i\u0307");
}

TEST(UnicodeTextTest, TrimmingFollowsUnicodeWhiteSpace) {
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\u3000\t\n org.krita \u2028\u0085\r"), "org.krita");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" a b "), "a b");
    EXPECT_EQ(trimmingWhitespaceAndNewlines("\u00A0\u00A0"), "");
    // Only Zs and tab: a line feed at the end stays.
    EXPECT_EQ(trimmingWhitespace("\t\u2003name\n"), "name\n");
}

TEST(UnicodeTextTest, RemovesControlFormatAndNewlineCharacters) {
    EXPECT_EQ(removingControlAndNewlines("a\nb\tc\u200Bd\u2029e\u0085f\u007Fg"), "abcdefg");
    EXPECT_EQ(removingControlAndNewlines("caf\u00E9 \U0001F600"), "caf\u00E9 \U0001F600");
}

TEST(UnicodeTextTest, CountsAndCutsExtendedGraphemeClusters) {
    // A family emoji (one cluster of seven scalars), e + combining acute, a flag.
    const std::string text = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"
                             "e\u0301\U0001F1EB\U0001F1F7x";
    EXPECT_EQ(graphemeCount(text), 4u);
    EXPECT_EQ(prefixOfGraphemes(text, 2),
              "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466e\u0301");
    EXPECT_EQ(prefixOfGraphemes(text, 10), text);
    EXPECT_EQ(prefixOfGraphemes(text, 0), "");
}

TEST(UnicodeTextTest, ComparesUnderCanonicalEquivalenceOnCharacterBoundaries) {
    EXPECT_TRUE(canonicallyEqual("caf\u00E9", "cafe\u0301"));
    EXPECT_FALSE(canonicallyEqual("cafe", "cafe\u0301"));
    EXPECT_TRUE(hasCanonicalPrefix("cafe\u0301.app", "caf\u00E9"));
    EXPECT_FALSE(hasCanonicalPrefix("caf\u00E9", "cafe"));
    EXPECT_FALSE(hasCanonicalPrefix("cafe\u0301", "cafe"));
    EXPECT_TRUE(containsCanonically("my r\u00E9sum\u00E9 board", "re\u0301sume\u0301"));
    EXPECT_FALSE(containsCanonically("r\u00E9sum\u00E9", "resum"));
    EXPECT_TRUE(containsCanonically("abc", ""));
}

} // namespace
} // namespace slatewick::core::unicode
