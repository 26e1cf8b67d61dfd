#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text rules that must follow Unicode rather than ASCII: names and window titles come from any
// script. All functions take and return UTF-8; invalid sequences read as U+FFFD.
namespace slatewick::core::unicode {

// Full Unicode lower-casing, independent of the user's locale.
std::string lowercased(std::string_view text);

// Trims white space (Zs, Zl, Zp) and the newline and tab characters U+0009 to U+000D, U+0085.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

// Trims only white space of category Zs and U+0009.
std::string trimmingWhitespace(std::string_view text);

// Drops control and format characters (Cc, Cf) and the newlines U+000A to U+000D, U+0085,
// U+2028 and U+2029.
std::string removingControlAndNewlines(std::string_view text);

// The first `count` user-perceived characters (extended grapheme clusters).
std::string prefixOfGraphemes(std::string_view text, std::size_t count);

std::size_t graphemeCount(std::string_view text);

// Comparisons under canonical equivalence ("é" precomposed equals "e" + combining acute) that
// respect character boundaries: "e" is not a prefix of "é" in either form.
bool canonicallyEqual(std::string_view a, std::string_view b);
bool hasCanonicalPrefix(std::string_view text, std::string_view prefix);
bool containsCanonically(std::string_view text, std::string_view part);

} // namespace slatewick::core::unicode
