#include "platform/display/NameBasedUUID.hpp"

#include <bit>
#include <vector>

namespace slatewick::platform::display {

// Chosen once for this host; changing it changes every stored display selection.
const UUIDBytes displayUUIDNamespace = {0x6e, 0x0f, 0x4b, 0x2a, 0x7c, 0x1d, 0x4e, 0x8b,
                                        0x9a, 0x35, 0x2f, 0x6d, 0x8c, 0x1b, 0x0e, 0x47};

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<std::uint8_t> message(data.begin(), data.end());
    const std::uint64_t bitLength = static_cast<std::uint64_t>(data.size()) * 8;
    message.push_back(0x80);
    while (message.size() % 64 != 56) {
        message.push_back(0);
    }
    for (int shift = 56; shift >= 0; shift -= 8) {
        message.push_back(static_cast<std::uint8_t>(bitLength >> shift));
    }
    for (std::size_t block = 0; block < message.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            const auto* p = &message[block + static_cast<std::size_t>(i) * 4];
            w[i] = (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) |
                   (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
        }
        for (int i = 16; i < 80; ++i) {
            w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        }
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f = 0;
            std::uint32_t k = 0;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            const std::uint32_t next = std::rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = next;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<std::uint8_t, 20> digest{};
    for (std::size_t i = 0; i < 20; ++i) {
        digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    }
    return digest;
}

UUIDBytes nameBasedUUID(const UUIDBytes& nameSpace, std::span<const std::uint8_t> name) {
    std::vector<std::uint8_t> input(nameSpace.begin(), nameSpace.end());
    input.insert(input.end(), name.begin(), name.end());
    const auto digest = sha1(input);
    UUIDBytes uuid{};
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        uuid[i] = digest[i];
    }
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x50);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);
    return uuid;
}

UUIDBytes nameBasedUUID(const UUIDBytes& nameSpace, std::string_view name) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    return nameBasedUUID(nameSpace, std::span(bytes, name.size()));
}

std::string uuidText(const UUIDBytes& uuid) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += digits[uuid[i] >> 4];
        text += digits[uuid[i] & 0x0f];
    }
    return text;
}

} // namespace slatewick::platform::display
