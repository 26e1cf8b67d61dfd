#include "input/ScenarioLabel.hpp"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <vector>

namespace slatewick::input {

namespace {

constexpr int kMaxCharacters = 256;

// Decodes strictly: any ill-formed sequence makes the label invalid rather than being replaced.
bool decodeUtf8(std::string_view text, std::vector<UChar32>& out) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        if (c < 0) {
            return false;
        }
        out.push_back(c);
    }
    return true;
}

bool isWhiteSpaceOrNewline(UChar32 c) {
    return u_isUWhiteSpace(c) != 0;
}

bool isControlOrFormat(UChar32 c) {
    const auto type = u_charType(c);
    return type == U_CONTROL_CHAR || type == U_FORMAT_CHAR;
}

int graphemeCount(std::string_view text, int limit) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> iterator(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !iterator) {
        return -1;
    }
    const auto unicode = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    iterator->setText(unicode);
    int count = 0;
    iterator->first();
    while (iterator->next() != icu::BreakIterator::DONE) {
        if (++count > limit) {
            break;
        }
    }
    return count;
}

} // namespace

bool isValidScenarioLabel(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    std::vector<UChar32> codePoints;
    codePoints.reserve(text.size());
    if (!decodeUtf8(text, codePoints)) {
        return false;
    }
    if (isWhiteSpaceOrNewline(codePoints.front()) || isWhiteSpaceOrNewline(codePoints.back())) {
        return false;
    }
    for (const UChar32 c : codePoints) {
        if (isControlOrFormat(c)) {
            return false;
        }
    }
    // Every grapheme holds at least one code point, so a short text needs no segmentation.
    if (codePoints.size() <= static_cast<std::size_t>(kMaxCharacters)) {
        return true;
    }
    const int count = graphemeCount(text, kMaxCharacters);
    return count >= 0 && count <= kMaxCharacters;
}

} // namespace slatewick::input
