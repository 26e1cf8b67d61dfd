/*
 * Fixes the exact bytes BinaryWriter produces and the rule that a refused write leaves its buffer
 * as it was. The cap of 16,777,216 bytes applies to the buffer as a whole, with length prefixes
 * counted and a reserved header left out. Sizes are chosen to land exactly on the cap or one byte
 * past it.
 */
#include "protocol/BinaryWriter.hpp"
#include "protocol/DisplayProtocolConstants.hpp"

#include "ProtocolTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace slatewick::protocol {
namespace {

using test::throwsError;

Bytes written(const BinaryWriter& w) {
    return Bytes(w.data().begin(), w.data().end());
}

TEST(BinaryWriterTest, FixedWidthPrimitivesAreLittleEndian) {
    BinaryWriter w;
    w.writeU8(0xAB);
    w.writeU16(0x1234);
    w.writeU32(1);
    w.writeU64(0x0102030405060708ULL);
    w.writeBool(true);
    w.writeBool(false);
    w.writeFloat(1.0F);
    w.writeFloat(-0.0F);
    const Bytes expected = {
        0xAB,                                           // u8
        0x34, 0x12,                                     // u16 0x1234
        0x01, 0x00, 0x00, 0x00,                         // u32 1
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // u64
        0x01,                                           // true
        0x00,                                           // false
        0x00, 0x00, 0x80, 0x3F,                         // 1.0f
        0x00, 0x00, 0x00, 0x80,                         // -0.0f
    };
    EXPECT_EQ(written(w), expected);
}

TEST(BinaryWriterTest, FloatBitPatternIsWrittenUnchecked) {
    BinaryWriter w;
    // The writer takes a NaN as it is, though BinaryReader refuses to read one back; the quiet NaN
    // 0x7FC00000 goes out low byte first.
    w.writeFloat(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(written(w), (Bytes{0x00, 0x00, 0xC0, 0x7F}));
}

TEST(BinaryWriterTest, StringsAndDataAreLengthPrefixed) {
    BinaryWriter w;
    // An empty string still writes its four-byte prefix.
    w.writeString("");
    w.writeString("\xC3\xA9"); // U+00E9
    const Bytes run = {0xDE, 0xAD};
    w.writeData(ByteView(run));
    const Bytes expected = {
        0x00, 0x00, 0x00, 0x00,             // ""
        0x02, 0x00, 0x00, 0x00, 0xC3, 0xA9, // e-acute
        0x02, 0x00, 0x00, 0x00, 0xDE, 0xAD, // data
    };
    EXPECT_EQ(written(w), expected);
}

TEST(BinaryWriterTest, LengthCapBoundsTheWholeBuffer) {
    BinaryWriter w(DisplayProtocolConstants::maxPayloadSize);
    // With a four-byte prefix this filler reaches the cap exactly: 16,777,212 + 4 = 16,777,216.
    // writeLength also counts the run it announces, so a length of 1 is refused at 16,777,217
    // while 0 still fits.
    const Bytes filler(16'777'212, 0x55);
    for (std::uint8_t b : filler) {
        w.writeU8(b);
    }
    EXPECT_TRUE(throwsError([&] { w.writeLength(1); },
                            DisplayProtocolError::payloadTooLarge(std::int64_t{16'777'217})));
    EXPECT_EQ(w.data().size(), 16'777'212U) << "a refused length appends nothing";
    w.writeLength(0);
    EXPECT_EQ(w.data().size(), DisplayProtocolConstants::maxPayloadSize);
}

TEST(BinaryWriterTest, RefusedStringOrDataAppendsNothing) {
    BinaryWriter w;
    w.writeU8(7);
    // One byte already written, four for the prefix and 16,777,212 of data make 16,777,217, one
    // too many.
    const Bytes big(DisplayProtocolConstants::maxPayloadSize - 4, 0);
    EXPECT_TRUE(throwsError([&] { w.writeData(ByteView(big)); },
                            DisplayProtocolError::payloadTooLarge(std::int64_t{16'777'217})));
    // The check comes before the prefix is written, so no orphaned length is left behind.
    EXPECT_EQ(written(w), Bytes{7});
    // Without the earlier byte the same run fits exactly.
    BinaryWriter fresh;
    fresh.writeData(ByteView(big));
    EXPECT_EQ(fresh.data().size(), DisplayProtocolConstants::maxPayloadSize);
}

TEST(BinaryWriterTest, GrowsPastItsReservationAndKeepsEveryByte) {
    // The argument reserves space and sets no limit: each round adds ten bytes, 10,000 in all.
    BinaryWriter w(3);
    Bytes expected;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        w.writeU32(i);
        w.writeString("ab");
        for (int b = 0; b < 4; ++b) {
            // Lowest byte first: 258 gives 02 01 00 00.
            expected.push_back(static_cast<std::uint8_t>(i >> (8 * b)));
        }
        expected.insert(expected.end(), {0x02, 0x00, 0x00, 0x00, 'a', 'b'});
    }
    EXPECT_EQ(written(w), expected);
    // Takes the buffer out of an rvalue, so it has to be the last use of w.
    EXPECT_EQ(std::move(w).takeData(), expected);
}

TEST(BinaryWriterTest, HeaderPrefixIsNotCountedByTheCap) {
    BinaryWriter w(16, 10);
    const Bytes big(DisplayProtocolConstants::maxPayloadSize - 4, 0x01);
    w.writeData(ByteView(big));
    EXPECT_EQ(w.size(), 10 + DisplayProtocolConstants::maxPayloadSize);
    EXPECT_EQ(w.data()[0], 0x00);
    // The run length 16,777,212 is 0x00FFFFFC, whose low byte comes first, at index 10 after the
    // ten header bytes.
    EXPECT_EQ(w.data()[10], 0xFC) << "length prefix right after the reserved header";
}

TEST(BinaryWriterTest, HugeAndNegativeLengthsNeitherWrapNorAppend) {
    BinaryWriter w;
    w.writeU32(0);
    // Adding the prefix and the four bytes present to this length would overflow a signed 64-bit
    // sum; the error reports the clamped size.
    EXPECT_TRUE(throwsError([&] { w.writeLength(std::numeric_limits<std::int64_t>::max()); },
                            DisplayProtocolError::payloadTooLarge(std::int64_t{0xFFFFFFFF})));
    EXPECT_TRUE(throwsError([&] { w.writeLength(0xFFFFFFFF); },
                            DisplayProtocolError::payloadTooLarge(std::int64_t{0xFFFFFFFF})));
    // A negative length is reported as an invalid argument and not as a payload that is too large.
    EXPECT_THROW(w.writeLength(-1), std::invalid_argument);
    EXPECT_EQ(w.data().size(), 4U);
}

} // namespace
} // namespace slatewick::protocol
