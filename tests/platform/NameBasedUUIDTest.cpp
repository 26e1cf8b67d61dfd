#include "platform/display/NameBasedUUID.hpp"

#include <gtest/gtest.h>

#include <string>

namespace slatewick::platform::display {
namespace {

std::string hex(const std::array<std::uint8_t, 20>& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(NameBasedUUIDTest, Sha1MatchesKnownDigestsAcrossBlockBoundaries) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(sha1(bytes(c.input))), c.digest) << c.input.size() << " bytes";
    }
}

// Expected values computed with Python's uuid.uuid5.
TEST(NameBasedUUIDTest, Version5MatchesReferenceValues) {
    const UUIDBytes dns = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                           0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    EXPECT_EQ(uuidText(nameBasedUUID(dns, "python.org")), "886313E1-3B8A-5372-9B90-0C9AEE199E5D");
    struct Case {
        std::string name;
        const char* uuid;
    };
    const Case cases[] = {
        {"", "4F172370-2263-50A0-89AC-B0F1FBF46A88"},
        {"DUMMY1", "1EBDAFBB-1AB2-5248-B4A8-2D174A57FCAF"},
        {"monitor:VIRT-1", "5E082D70-1180-5EE0-A28B-7042466862EC"},
        {std::string(100, 'a'), "47A6059A-A9BE-5F41-99D1-ABE49616EDF9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uuidText(nameBasedUUID(displayUUIDNamespace, c.name)), c.uuid) << c.name;
    }
}

} // namespace
} // namespace slatewick::platform::display
