#include "protocol/Utf8.hpp"

#include <cstring>

namespace slatewick::protocol {

bool isValidUtf8(std::span<const std::uint8_t> bytes) noexcept {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    auto continuation = [](std::uint8_t b) {
        return (b & 0xC0) == 0x80;
    };
    while (p < end) {
        // Runs of ASCII are the common case: test eight bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if ((word & 0x8080808080808080ULL) == 0) {
                p += 8;
                continue;
            }
        }
        const std::uint8_t b0 = *p;
        if (b0 < 0x80) {
            ++p;
            continue;
        }
        const std::ptrdiff_t left = end - p;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            if (left < 2 || !continuation(p[1])) {
                return false;
            }
            p += 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            if (left < 3) {
                return false;
            }
            const std::uint8_t b1 = p[1];
            // E0 needs A0..BF (no overlong form); ED needs 80..9F (no surrogates).
            const std::uint8_t low = b0 == 0xE0 ? 0xA0 : 0x80;
            const std::uint8_t high = b0 == 0xED ? 0x9F : 0xBF;
            if (b1 < low || b1 > high || !continuation(p[2])) {
                return false;
            }
            p += 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (left < 4) {
                return false;
            }
            const std::uint8_t b1 = p[1];
            // F0 needs 90..BF (no overlong form); F4 needs 80..8F (nothing above U+10FFFF).
            const std::uint8_t low = b0 == 0xF0 ? 0x90 : 0x80;
            const std::uint8_t high = b0 == 0xF4 ? 0x8F : 0xBF;
            if (b1 < low || b1 > high || !continuation(p[2]) || !continuation(p[3])) {
                return false;
            }
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool isValidUtf8(std::string_view text) noexcept {
    return isValidUtf8(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace slatewick::protocol
