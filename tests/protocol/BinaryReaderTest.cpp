/*
 * Pins down how BinaryReader decodes little-endian values from a byte view, and where its offset
 * stands after each success or failure. A fixed-width read that runs short consumes nothing, while
 * a value that is complete but invalid is consumed before it is rejected. Length-prefixed runs go
 * through three checks in order: the size cap, the bytes available, then UTF-8 for strings. The
 * last test covers the error type itself, whose equality the other tests need to tell one failure
 * from another.
 */
#include "protocol/BinaryReader.hpp"

#include "ProtocolTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace slatewick::protocol {
namespace {

using test::throwsError;

TEST(BinaryReaderTest, ReadsLittleEndianPrimitivesInOrder) {
    // Multi-byte values mostly have differing bytes, so a wrong byte order shows: 0x34, 0x12 has
    // to come out as 0x1234 and not 0x3412.
    const Bytes bytes = {
        0xAB,                                           // u8
        0x34, 0x12,                                     // u16
        0x01, 0x00, 0x00, 0x00,                         // u32
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // u64
        0x00, 0x01,                                     // bools
        0x00, 0x00, 0x80, 0x3F,                         // 1.0f
    };
    BinaryReader r{ByteView(bytes)};
    EXPECT_EQ(r.readU8(), 0xAB);
    EXPECT_EQ(r.readU16(), 0x1234);
    EXPECT_EQ(r.readU32(), 1U);
    EXPECT_EQ(r.readU64(), 0x0102030405060708ULL);
    EXPECT_FALSE(r.readBool());
    EXPECT_TRUE(r.readBool());
    EXPECT_EQ(r.readFloat(), 1.0F);
    EXPECT_EQ(r.remaining(), 0);
    // The offset is now at the end, where even a one-byte read is refused.
    EXPECT_TRUE(throwsError([&] { r.readU8(); }, DisplayProtocolError::truncatedFrame()));
}

TEST(BinaryReaderTest, ShortFixedWidthReadLeavesOffsetUnchanged) {
    const Bytes bytes = {0x11, 0x22, 0x33};
    BinaryReader r{ByteView(bytes)};
    EXPECT_TRUE(throwsError([&] { r.readU32(); }, DisplayProtocolError::truncatedFrame()));
    EXPECT_TRUE(throwsError([&] { r.readU64(); }, DisplayProtocolError::truncatedFrame()));
    EXPECT_TRUE(throwsError([&] { r.readFloat(); }, DisplayProtocolError::truncatedFrame()));
    // Three bytes are too few for four or eight, and none of the failed reads took a part of them.
    // The bytes are therefore still there for smaller reads: 0x11, then 0x22 and 0x33 as 0x3322.
    EXPECT_EQ(r.offset(), 0);
    EXPECT_EQ(r.readU8(), 0x11);
    EXPECT_EQ(r.readU16(), 0x3322);
}

TEST(BinaryReaderTest, RequireAvailableRejectsNegativeAndExcess) {
    const Bytes bytes = {1, 2};
    // A const reader is enough, since requireAvailable checks without moving the offset.
    const BinaryReader r{ByteView(bytes)};
    EXPECT_NO_THROW(r.requireAvailable(0));
    EXPECT_NO_THROW(r.requireAvailable(2));
    EXPECT_TRUE(
        throwsError([&] { r.requireAvailable(3); }, DisplayProtocolError::truncatedFrame()));
    // A negative count is smaller than the two bytes left, so a bare comparison with the remaining
    // size would let it through.
    EXPECT_TRUE(
        throwsError([&] { r.requireAvailable(-1); }, DisplayProtocolError::truncatedFrame()));
}

TEST(BinaryReaderTest, BoolBytesOtherThanZeroOrOneAreRejectedAndConsumed) {
    for (const int byte : {2, 255}) {
        const Bytes bytes = {static_cast<std::uint8_t>(byte), 0x01};
        BinaryReader r{ByteView(bytes)};
        // The message gives the byte in decimal, so 0xFF is reported as 255.
        EXPECT_TRUE(throwsError(
            [&] { r.readBool(); },
            DisplayProtocolError::invalidPayload("Invalid boolean byte " + std::to_string(byte))));
        // Unlike a short read, a bad value has been taken: the offset is past it and the next read
        // gets the 0x01.
        EXPECT_EQ(r.offset(), 1);
        EXPECT_TRUE(r.readBool());
    }
}

TEST(BinaryReaderTest, FloatRejectsNonFiniteAndKeepsZerosAndSubnormals) {
    struct Case {
        Bytes bytes;
        bool finite;
    };
    // Bytes are in little-endian order, so 00 00 80 7F is 0x7F800000. An exponent of all ones
    // means infinity or NaN, whatever the sign; 0x7F7FFFFF, just below it, is still finite.
    const std::vector<Case> cases = {
        {{0x00, 0x00, 0x80, 0x7F}, false}, // +infinity
        {{0x00, 0x00, 0x80, 0xFF}, false}, // -infinity
        {{0x00, 0x00, 0xC0, 0x7F}, false}, // quiet NaN
        {{0x01, 0x00, 0x80, 0x7F}, false}, // signalling NaN
        {{0x00, 0x00, 0x00, 0x80}, true},  // -0
        {{0x01, 0x00, 0x00, 0x00}, true},  // smallest subnormal
        {{0xFF, 0xFF, 0x7F, 0x7F}, true},  // largest finite
    };
    for (const Case& c : cases) {
        BinaryReader r{ByteView(c.bytes)};
        if (c.finite) {
            const float value = r.readFloat();
            EXPECT_TRUE(std::isfinite(value));
            const std::uint32_t bits = static_cast<std::uint32_t>(c.bytes[0]) |
                                       static_cast<std::uint32_t>(c.bytes[1]) << 8 |
                                       static_cast<std::uint32_t>(c.bytes[2]) << 16 |
                                       static_cast<std::uint32_t>(c.bytes[3]) << 24;
            // Compared as bits because -0.0F == 0.0F is true, so comparing floats would not notice
            // a lost sign.
            EXPECT_EQ(std::bit_cast<std::uint32_t>(value), bits) << "bit pattern kept";
        } else {
            EXPECT_TRUE(throwsError([&] { r.readFloat(); },
                                    DisplayProtocolError::invalidPayload("Non-finite Float")));
        }
        // Holds for both outcomes: a refused float is consumed as well.
        EXPECT_EQ(r.offset(), 4);
    }
}

TEST(BinaryReaderTest, DataRunsAreBoundsCheckedBeforeAllocation) {
    {
        // Four zero bytes are a length of 0: an empty run is valid and takes up just its prefix.
        const Bytes bytes = {0x00, 0x00, 0x00, 0x00};
        BinaryReader r{ByteView(bytes)};
        EXPECT_TRUE(r.readData().empty());
        EXPECT_EQ(r.offset(), 4);
    }
    {
        // 16,777,217 declared, nothing behind it: the cap wins over truncation.
        const Bytes bytes = {0x01, 0x00, 0x00, 0x01};
        BinaryReader r{ByteView(bytes)};
        // The error carries the declared length, one more than the cap of 16,777,216. The offset
        // then stands after the four-byte prefix.
        EXPECT_TRUE(throwsError([&] { r.readData(); },
                                DisplayProtocolError::payloadTooLarge(std::int64_t{16'777'217})));
        EXPECT_EQ(r.offset(), 4);
    }
    {
        // The length is unsigned. Read as a signed 32-bit number these bytes would be -1 and slip
        // under the cap.
        const Bytes bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x00};
        BinaryReader r{ByteView(bytes)};
        EXPECT_TRUE(throwsError([&] { r.readString(); },
                                DisplayProtocolError::payloadTooLarge(std::int64_t{0xFFFFFFFF})));
    }
    {
        // A length of 5 is within the cap but only three bytes follow. The prefix stays consumed
        // and the run is left untouched, so the offset is 4 and not 7.
        const Bytes bytes = {0x05, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03};
        BinaryReader r{ByteView(bytes)};
        EXPECT_TRUE(throwsError([&] { r.readData(); }, DisplayProtocolError::truncatedFrame()));
        EXPECT_EQ(r.offset(), 4);
    }
    {
        // Four prefix bytes and two of data put the offset at 6; the byte after the run belongs to
        // the next read.
        const Bytes bytes = {0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0xCC};
        BinaryReader r{ByteView(bytes)};
        EXPECT_EQ(r.readData(), (Bytes{0xAA, 0xBB}));
        EXPECT_EQ(r.offset(), 6);
        EXPECT_EQ(r.readU8(), 0xCC);
    }
}

TEST(BinaryReaderTest, StringsMustBeStrictUtf8) {
    struct Case {
        const char* name;
        Bytes run;
        bool valid;
    };
    // Strict means one encoding per code point and no surrogates. C0 AF would decode to 0x2F,
    // which has a one-byte form, and F4 90 80 80 to 0x110000, one past the last code point. A
    // sequence cut off by the end of the run is invalid too.
    const std::vector<Case> cases = {
        {"empty", {}, true},
        {"ascii", {'h', 'i'}, true},
        {"NUL is a code point", {0x00}, true},
        {"two-byte", {0xC3, 0xA9}, true},
        {"three-byte U+20AC", {0xE2, 0x82, 0xAC}, true},
        {"four-byte U+1F600", {0xF0, 0x9F, 0x98, 0x80}, true},
        {"U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, true},
        {"U+FFFF", {0xEF, 0xBF, 0xBF}, true},
        {"bad continuation", {0xC3, 0x28}, false},
        {"lone continuation", {0x80}, false},
        {"overlong two-byte", {0xC0, 0xAF}, false},
        {"overlong C1", {0xC1, 0xBF}, false},
        {"overlong three-byte", {0xE0, 0x80, 0xAF}, false},
        {"overlong four-byte", {0xF0, 0x80, 0x80, 0xAF}, false},
        {"surrogate D800", {0xED, 0xA0, 0x80}, false},
        {"surrogate DFFF", {0xED, 0xBF, 0xBF}, false},
        {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, false},
        {"F5 lead", {0xF5, 0x80, 0x80, 0x80}, false},
        {"FF byte", {0xFF}, false},
        {"cut two-byte", {0xC3}, false},
        {"cut four-byte", {0xF0, 0x9F, 0x98}, false},
        {"bad byte after ascii run", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xC3}, false},
    };
    for (const Case& c : cases) {
        // One byte is enough for the length since each run here is far shorter than 256; the other
        // three prefix bytes are zero.
        Bytes bytes = {static_cast<std::uint8_t>(c.run.size()), 0x00, 0x00, 0x00};
        bytes.insert(bytes.end(), c.run.begin(), c.run.end());
        // A marker behind the run, to show where the reader stands afterwards.
        bytes.push_back(0x7E);
        BinaryReader r{ByteView(bytes)};
        if (c.valid) {
            // Built from iterators, so the run holding a single NUL is compared as a string of
            // length one and not as an empty one.
            EXPECT_EQ(r.readString(), std::string(c.run.begin(), c.run.end())) << c.name;
        } else {
            EXPECT_TRUE(throwsError([&] { r.readString(); },
                                    DisplayProtocolError::invalidPayload("Invalid UTF-8 string")))
                << c.name;
        }
        EXPECT_EQ(r.readU8(), 0x7E) << c.name << ": offset is past the run";
    }
}

TEST(BinaryReaderTest, ReadsASliceFromItsOwnFirstByte) {
    Bytes big(110, 0x00);
    big[100] = 0x2A;
    big[101] = 0x01;
    // Offsets count from the start of the view, not of big: after one byte the offset is 1 and not
    // 101, and 9 of the 10 bytes in the slice are left.
    BinaryReader r{ByteView(big).subspan(100)};
    EXPECT_EQ(r.readU8(), 0x2A);
    EXPECT_EQ(r.offset(), 1);
    EXPECT_EQ(r.remaining(), 9);
    EXPECT_TRUE(r.readBool());
}

TEST(DisplayProtocolErrorTest, EqualityComparesCaseAndCarriedValue) {
    using E = DisplayProtocolError;
    EXPECT_EQ(E::invalidMagic(5), E::invalidMagic(5));
    EXPECT_NE(E::invalidMagic(5), E::invalidMagic(6));
    // The same number under another case is a different error.
    EXPECT_NE(E::invalidMagic(5), E::unknownMessageType(5));
    EXPECT_NE(E::unsupportedVersion(2), E::unknownMessageType(2));
    EXPECT_EQ(E::invalidPayload("Invalid QualityMode"), E::invalidPayload("Invalid QualityMode"));
    EXPECT_NE(E::invalidPayload("Invalid QualityMode"), E::invalidPayload("Invalid DisplayMode"));
    EXPECT_EQ(E::truncatedFrame(), E::truncatedFrame());
    // The carried size is clamped to the unsigned 32-bit range and not cut to its low bits: 2^40
    // becomes 0xFFFFFFFF where truncation would give 0, and a negative size becomes 0.
    EXPECT_EQ(E::payloadTooLarge(std::int64_t{1} << 40).value(), 0xFFFFFFFFU);
    EXPECT_EQ(E::payloadTooLarge(std::int64_t{-3}).value(), 0U);

    const E copy = E::invalidPayload("Non-finite Float");
    const E other = copy;
    EXPECT_EQ(other.errorCase(), E::Case::invalidPayload);
    EXPECT_EQ(other.text(), "Non-finite Float");
    // The carried number is shown in hexadecimal; a case without a value is just its name.
    EXPECT_STREQ(E::invalidMagic(0x50445753).what(), "invalidMagic(0x50445753)");
    EXPECT_STREQ(E::truncatedFrame().what(), "truncatedFrame");
}

} // namespace
} // namespace slatewick::protocol
