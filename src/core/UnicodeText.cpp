/*
 * Implements the text rules on ICU strings: UTF-8 comes in, is converted to UTF-16, and leaves as
 * UTF-8 again. Comparisons first bring both sides to the composed form NFC, and grapheme work
 * relies on a root-locale break iterator. When ICU cannot provide a normaliser or iterator, the
 * functions fall back to a coarser answer instead of failing.
 */
#include "core/UnicodeText.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace slatewick::core::unicode {

namespace {

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isWhitespace(UChar32 c) {
    return u_charType(c) == U_SPACE_SEPARATOR || c == 0x09;
}

bool isNewline(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isWhitespaceOrNewline(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           (c >= 0x09 && c <= 0x0D) || c == 0x85;
}

// Indices count UTF-16 code units, but both loops step by whole code points, so a surrogate pair
// is never split. The end is exclusive, which is why the second loop steps back before it looks.
// Text made up wholly of trimmed characters leaves start equal to end and gives an empty string.
template <class Predicate> std::string trimming(std::string_view text, Predicate trimmed) {
    const auto string = fromUtf8(text);
    int32_t start = 0;
    int32_t end = string.length();
    while (start < end && trimmed(string.char32At(start))) {
        start = string.moveIndex32(start, 1);
    }
    while (end > start) {
        const auto last = string.moveIndex32(end, -1);
        if (!trimmed(string.char32At(last))) {
            break;
        }
        end = last;
    }
    return toUtf8(icu::UnicodeString(string, start, end - start));
}

// The iterator refers to the string it is given without copying it, so the caller must keep that
// string alive and unchanged while using the result. Null means that ICU could not create one.
std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        return nullptr;
    }
    breaks->setText(text);
    return breaks;
}

// The normaliser is a shared instance owned by ICU and must not be deleted. On failure the text
// comes back unnormalised, so comparisons then work on the code units as given.
icu::UnicodeString nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* normalizer = icu::Normalizer2::getNFCInstance(status);
    const auto string = fromUtf8(text);
    if (U_FAILURE(status) || normalizer == nullptr) {
        return string;
    }
    auto normalized = normalizer->normalize(string, status);
    return U_FAILURE(status) ? string : normalized;
}

// Whether a match of `length` code units at `start` begins and ends on character boundaries.
// The break iterator is costly to build, so callers ask only after the code units matched.
bool onCharacterBoundaries(const icu::UnicodeString& text, int32_t start, int32_t length) {
    const auto breaks = characterBreaks(text);
    if (!breaks) {
        // Without an iterator, the match of code units alone decides.
        return true;
    }
    return breaks->isBoundary(start) && breaks->isBoundary(start + length);
}

} // namespace

std::string lowercased(std::string_view text) {
    auto string = fromUtf8(text);
    // The root locale keeps "I" lower-casing to "i" on a Turkish system too, where the local rule
    // would give a dotless i.
    string.toLower(icu::Locale::getRoot());
    return toUtf8(string);
}

std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    return trimming(text, isWhitespaceOrNewline);
}

std::string trimmingWhitespace(std::string_view text) {
    return trimming(text, isWhitespace);
}

std::string removingControlAndNewlines(std::string_view text) {
    const auto string = fromUtf8(text);
    icu::UnicodeString kept;
    for (int32_t index = 0; index < string.length(); index = string.moveIndex32(index, 1)) {
        const auto c = string.char32At(index);
        const auto type = u_charType(c);
        // U+2028 and U+2029 are separators by category, not controls, so only isNewline catches
        // them. Dropped characters leave no space behind: "a", newline, "b" becomes "ab". The
        // zero-width joiner is a format character, so a joined emoji falls apart into its members.
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR || isNewline(c)) {
            continue;
        }
        kept.append(c);
    }
    return toUtf8(kept);
}

std::string prefixOfGraphemes(std::string_view text, std::size_t count) {
    const auto string = fromUtf8(text);
    const auto breaks = characterBreaks(string);
    if (!breaks) {
        return toUtf8(string);
    }
    int32_t end = 0;
    // Each next() returns the end of one more cluster. Running out early means the text has fewer
    // than count clusters and is returned whole; a count of 0 leaves end at 0 and gives an empty
    // string.
    for (std::size_t taken = 0; taken < count; ++taken) {
        const auto next = breaks->next();
        if (next == icu::BreakIterator::DONE) {
            return toUtf8(string);
        }
        end = next;
    }
    return toUtf8(icu::UnicodeString(string, 0, end));
}

std::size_t graphemeCount(std::string_view text) {
    const auto string = fromUtf8(text);
    const auto breaks = characterBreaks(string);
    if (!breaks) {
        // Code points stand in for clusters here, so "e" plus a combining accent counts as 2
        // instead of 1.
        return static_cast<std::size_t>(string.countChar32());
    }
    std::size_t count = 0;
    while (breaks->next() != icu::BreakIterator::DONE) {
        ++count;
    }
    return count;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    return nfc(a) == nfc(b);
}

bool hasCanonicalPrefix(std::string_view text, std::string_view prefix) {
    const auto string = nfc(text);
    const auto part = nfc(prefix);
    if (part.length() > string.length() || string.compare(0, part.length(), part) != 0) {
        return false;
    }
    // Matching code units are not enough: "x" plus a combining acute has no composed form, so "x"
    // matches its first unit, yet position 1 lies inside a character and the prefix is refused.
    return onCharacterBoundaries(string, 0, part.length());
}

bool containsCanonically(std::string_view text, std::string_view part) {
    const auto string = nfc(text);
    const auto needle = nfc(part);
    // An empty part counts as contained in every text, as an empty prefix does in
    // hasCanonicalPrefix.
    if (needle.isEmpty()) {
        return true;
    }
    std::unique_ptr<icu::BreakIterator> breaks;
    // A match that cuts through a character does not end the search, since a later one may sit on
    // boundaries. Moving on by a single unit also finds overlapping matches. The iterator is built
    // at the first match and reused for the rest.
    for (auto start = string.indexOf(needle); start >= 0;
         start = string.indexOf(needle, start + 1)) {
        if (!breaks) {
            breaks = characterBreaks(string);
            if (!breaks) {
                return true;
            }
        }
        if (breaks->isBoundary(start) && breaks->isBoundary(start + needle.length())) {
            return true;
        }
    }
    return false;
}

} // namespace slatewick::core::unicode
