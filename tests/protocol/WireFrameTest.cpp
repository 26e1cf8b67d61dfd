/*
 * Pins down the wire format for single frames: the codes of the message types, the byte layout
 * encodeWireFrame produces, and the errors decodeWireFrame gives for malformed input. Unlike a
 * streaming decoder, decodeWireFrame expects a whole frame in one buffer and treats a shortage of
 * bytes as an error. Expected bytes are written out by hand, so a mistake shared by encoder and
 * decoder cannot hide.
 */
#include "protocol/WireFrame.hpp"
#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/MessageType.hpp"

#include "ProtocolTestSupport.hpp"

#include <gtest/gtest.h>

#include <set>

namespace slatewick::protocol {
namespace {

using test::throwsError;

TEST(MessageTypeTest, KnowsExactlyTheEighteenCodes) {
    const std::set<int> known = {0x03, 0x04, 0x05, 0x06, 0x07, 0x10, 0x14, 0x20, 0x21,
                                 0x30, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x40, 0x41};
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int byte = 0; byte <= 0xFF; ++byte) {
        const auto type = messageTypeFromCode(static_cast<std::uint8_t>(byte));
        EXPECT_EQ(type.has_value(), known.count(byte) == 1) << byte;
        if (type) {
            EXPECT_EQ(code(*type), byte);
        }
    }
    // The loop above shows that codes survive the round trip, but would not notice two names with
    // swapped codes, so some names are tied to their values here.
    EXPECT_EQ(code(MessageType::videoFrame), 0x10);
    EXPECT_EQ(code(MessageType::requestKeyframe), 0x14);
    EXPECT_EQ(code(MessageType::pong), 0x41);
}

TEST(WireFrameTest, EncodesHeaderThenPayload) {
    EXPECT_EQ(encodeWireFrame(WireFrame{1, MessageType::sessionStopped, {}}),
              (Bytes{
                  0x50, 0x44, 0x57, 0x53, // magic
                  0x01,                   // version
                  0x03,                   // sessionStopped
                  0x00, 0x00, 0x00, 0x00, // length 0
              }));
    EXPECT_EQ(encodeWireFrame(WireFrame{1, MessageType::ping, {0xAA, 0xBB, 0xCC}}),
              (Bytes{
                  0x50, 0x44, 0x57, 0x53, // magic
                  0x01,                   // version
                  0x40,                   // ping
                  0x03, 0x00, 0x00, 0x00, // length 3
                  0xAA, 0xBB, 0xCC,       // payload
              }));
}

TEST(WireFrameTest, VersionIsWrittenAsStoredAndRejectedOnDecode) {
    // The encoder does not judge the version. It writes the 2 right after the four magic bytes,
    // and refusing it is left to the decoder.
    const Bytes bytes = encodeWireFrame(WireFrame{2, MessageType::hostStatus, {0x01}});
    EXPECT_EQ(bytes[4], 0x02);
    EXPECT_TRUE(throwsError([&] { decodeWireFrame(ByteView(bytes)); },
                            DisplayProtocolError::unsupportedVersion(2)));
}

TEST(WireFrameTest, PayloadSizeLimitIsInclusive) {
    Bytes payload(DisplayProtocolConstants::maxPayloadSize, 0x00);
    EXPECT_EQ(encodeWireFrame(1, MessageType::videoFrame, ByteView(payload)).size(),
              DisplayProtocolConstants::maxPayloadSize + 10U);
    // One byte beyond the limit is enough for the encoder to throw instead of writing a frame.
    payload.push_back(0x00);
    EXPECT_TRUE(throwsError([&] { encodeWireFrame(1, MessageType::videoFrame, ByteView(payload)); },
                            DisplayProtocolError::payloadTooLarge(std::int64_t{16'777'217})));
}

TEST(WireFrameTest, DecodesOneFrameAndIgnoresTrailingBytes) {
    const Bytes bytes = {
        0x50, 0x44, 0x57, 0x53, 0x01, 0x41, 0x02, 0x00, 0x00, 0x00, // pong, length 2
        0x07, 0x08,                                                 // payload
        0x99, 0x98,                                                 // next frame, ignored
    };
    // The length field alone decides where the frame ends: 10 + 2 bytes are used out of 14.
    EXPECT_EQ(decodeWireFrame(ByteView(bytes)), (WireFrame{1, MessageType::pong, {0x07, 0x08}}));
}

TEST(WireFrameTest, MalformedFramesGiveTheirErrors) {
    using E = DisplayProtocolError;
    struct Case {
        const char* name;
        Bytes bytes;
        E error;
    };
    // The length bytes 01 00 00 01 stand for 16'777'217. That case has no payload either, yet
    // gives payloadTooLarge, so the limit is checked before the payload is looked for. The last
    // case announces 5 bytes and holds 4.
    const std::vector<Case> cases = {
        {"three bytes", {0x50, 0x44, 0x57}, E::truncatedFrame()},
        {"header only partly", {0x50, 0x44, 0x57, 0x53, 0x01, 0x03, 0x00}, E::truncatedFrame()},
        {"byte-swapped magic",
         {0x53, 0x57, 0x44, 0x50, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00},
         E::invalidMagic(0x50445753)},
        {"version 0",
         {0x50, 0x44, 0x57, 0x53, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00},
         E::unsupportedVersion(0)},
        {"type 0x13",
         {0x50, 0x44, 0x57, 0x53, 0x01, 0x13, 0x00, 0x00, 0x00, 0x00},
         E::unknownMessageType(0x13)},
        {"length above the limit",
         {0x50, 0x44, 0x57, 0x53, 0x01, 0x10, 0x01, 0x00, 0x00, 0x01},
         E::payloadTooLarge(std::int64_t{16'777'217})},
        {"payload short by one",
         {0x50, 0x44, 0x57, 0x53, 0x01, 0x36, 0x05, 0x00, 0x00, 0x00, 1, 2, 3, 4},
         E::truncatedFrame()},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(throwsError([&] { decodeWireFrame(ByteView(c.bytes)); }, c.error)) << c.name;
    }
}

} // namespace
} // namespace slatewick::protocol
