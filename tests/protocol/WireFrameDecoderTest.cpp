/*
 * Feeds encoded frames to WireFrameDecoder in pieces of many sizes and checks that the same frames
 * come out in order. Bytes go in through appendBytes, and nextFrame is then called until it
 * returns nothing, which means the rest is an incomplete frame. bufferedByteCount shows how much
 * is still held. A bad header makes nextFrame throw and empties the buffer, after which the
 * decoder can be used again.
 */
#include "protocol/WireFrameDecoder.hpp"
#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/WireFrame.hpp"

#include "ProtocolTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace slatewick::protocol {
namespace {

using test::throwsError;

// Takes out each complete frame and leaves an incomplete one in the decoder. An error from
// nextFrame passes through, and the frames collected by this call are then lost.
std::vector<WireFrame> drain(WireFrameDecoder& decoder) {
    std::vector<WireFrame> frames;
    while (auto frame = decoder.nextFrame()) {
        frames.push_back(std::move(*frame));
    }
    return frames;
}

// Builds the 10 header bytes alone: magic, version 1, type and the length with its low byte first.
// A length of 2'097'153, which is 0x200001, becomes 01 00 20 00. The type is a raw byte so that
// codes without a MessageType can be written too.
Bytes header(std::uint8_t type, std::uint32_t length) {
    return {0x50,
            0x44,
            0x57,
            0x53,
            0x01,
            type,
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 24)};
}

// A few frames of different sizes, including empty payloads, back to back.
struct Stream {
    std::vector<WireFrame> frames;
    // The encoded frames joined in the same order, so decoding these bytes must give back the
    // vector above.
    Bytes bytes;
};

// The stream is 70'071 bytes long: five headers of 10 bytes and payloads of 0, 16, 70'000, 0 and
// 5.
Stream sampleStream() {
    Stream s;
    s.frames = {
        {1, MessageType::sessionStopped, {}},
        {1, MessageType::ping, Bytes(16, 0x11)},
        {1, MessageType::videoFrame, Bytes(70'000, 0x22)},
        {1, MessageType::requestKeyframe, {}},
        {1, MessageType::textInput, {0x01, 0x00, 0x00, 0x00, 'x'}},
    };
    // Replaces the constant fill of the video payload with a changing pattern, so that lost or
    // shifted bytes show up in the comparison.
    for (std::size_t i = 0; i < s.frames[2].payload.size(); ++i) {
        s.frames[2].payload[i] = static_cast<std::uint8_t>(i * 7);
    }
    for (const WireFrame& f : s.frames) {
        const Bytes b = encodeWireFrame(f);
        s.bytes.insert(s.bytes.end(), b.begin(), b.end());
    }
    return s;
}

TEST(WireFrameDecoderTest, ByteAtATimeYieldsTheFrameOnlyAfterItsLastByte) {
    const Bytes bytes = encodeWireFrame(WireFrame{1, MessageType::pong, Bytes(24, 0x5A)});
    WireFrameDecoder decoder;
    // Stops one byte short of the 34-byte frame. The count must grow by one each time, which shows
    // that an incomplete frame is not consumed.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        decoder.appendBytes(ByteView(bytes).subspan(i, 1));
        EXPECT_FALSE(decoder.nextFrame().has_value()) << "after byte " << i;
        EXPECT_EQ(decoder.bufferedByteCount(), i + 1);
    }
    decoder.appendBytes(ByteView(bytes).last(1));
    EXPECT_EQ(decoder.nextFrame(), (WireFrame{1, MessageType::pong, Bytes(24, 0x5A)}));
    EXPECT_FALSE(decoder.nextFrame().has_value());
    EXPECT_EQ(decoder.bufferedByteCount(), 0U);
}

TEST(WireFrameDecoderTest, TwoFramesInOneAppendComeOutOneByOne) {
    const Bytes a = encodeWireFrame(WireFrame{1, MessageType::hostStatus, {0x01}});
    const Bytes b = encodeWireFrame(WireFrame{1, MessageType::sessionStandby, {}});
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    WireFrameDecoder decoder;
    decoder.appendBytes(ByteView(both));
    EXPECT_EQ(decoder.nextFrame()->type, MessageType::hostStatus);
    EXPECT_EQ(decoder.nextFrame()->type, MessageType::sessionStandby);
    EXPECT_FALSE(decoder.nextFrame().has_value());
    EXPECT_EQ(decoder.bufferedByteCount(), 0U);
}

TEST(WireFrameDecoderTest, EverySplitPointOfAStreamYieldsTheSameFrames) {
    const Stream s = sampleStream();
    for (std::size_t cut = 0; cut <= s.bytes.size(); cut += (cut < 200 || cut > 70'000 ? 1 : 997)) {
        WireFrameDecoder decoder;
        // A cut of 0 makes this first append empty, which must do no harm.
        decoder.appendBytes(ByteView(s.bytes).first(cut));
        std::vector<WireFrame> frames = drain(decoder);
        decoder.appendBytes(ByteView(s.bytes).subspan(cut));
        // The vector drain returns belongs to this loop alone, so its frames can be moved out.
        for (WireFrame& f : drain(decoder)) {
            frames.push_back(std::move(f));
        }
        ASSERT_EQ(frames, s.frames) << "cut at " << cut;
        ASSERT_EQ(decoder.bufferedByteCount(), 0U);
    }
}

TEST(WireFrameDecoderTest, RandomPiecesYieldTheSameFrames) {
    const Stream s = sampleStream();
    // A fixed seed, so a failing round can be run again with the same pieces.
    std::mt19937 rng(20261231);
    for (int round = 0; round < 50; ++round) {
        // Even rounds use pieces of at most 16 bytes, which often split headers; odd rounds use up
        // to 40'000, which can carry several frames at once. A size of 0 is allowed and appends
        // nothing.
        std::uniform_int_distribution<std::size_t> piece(0, round % 2 == 0 ? 16 : 40'000);
        WireFrameDecoder decoder;
        std::vector<WireFrame> frames;
        std::size_t at = 0;
        while (at < s.bytes.size()) {
            const std::size_t n = std::min(piece(rng), s.bytes.size() - at);
            decoder.appendBytes(ByteView(s.bytes).subspan(at, n));
            at += n;
            for (WireFrame& f : drain(decoder)) {
                frames.push_back(std::move(f));
            }
            // After draining, less than one whole frame can remain, and the largest frame here is
            // 10 + 70'000 bytes.
            ASSERT_LE(decoder.bufferedByteCount(), 70'010U);
        }
        ASSERT_EQ(frames, s.frames) << "round " << round;
    }
}

TEST(WireFrameDecoderTest, BadHeadersThrowResetAndLetTheNextFrameThrough) {
    using E = DisplayProtocolError;
    struct Case {
        const char* name;
        Bytes header;
        E error;
    };
    // The decoder reads the magic with its low byte first, so the bytes 53 57 44 50 are reported
    // as 0x50445753. Each entry has one wrong field, so the expected error can have one cause
    // only.
    const std::vector<Case> cases = {
        {"byte-swapped magic",
         {0x53, 0x57, 0x44, 0x50, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00},
         E::invalidMagic(0x50445753)},
        {"version 2",
         {0x50, 0x44, 0x57, 0x53, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00},
         E::unsupportedVersion(2)},
        {"type 0x13", header(0x13, 0), E::unknownMessageType(0x13)},
        {"type 0xFF", header(0xFF, 0), E::unknownMessageType(0xFF)},
        {"length over the limit", header(0x34, 2'097'153),
         E::payloadTooLarge(std::int64_t{2'097'153})},
    };
    const Bytes good = encodeWireFrame(WireFrame{1, MessageType::ping, Bytes(16, 0x01)});
    for (const Case& c : cases) {
        // With this limit, the length in the last case is exactly one byte too many.
        WireFrameDecoder decoder(2'097'152);
        // A good frame first: it is handed out before the bad header is looked at.
        decoder.appendBytes(ByteView(good));
        Bytes bad = c.header;
        bad.insert(bad.end(), good.begin(), good.end()); // swallowed by the reset
        decoder.appendBytes(ByteView(bad));
        EXPECT_TRUE(decoder.nextFrame().has_value()) << c.name;
        EXPECT_TRUE(throwsError([&] { decoder.nextFrame(); }, c.error)) << c.name;
        EXPECT_EQ(decoder.bufferedByteCount(), 0U) << c.name;
        EXPECT_FALSE(decoder.nextFrame().has_value()) << c.name;
        decoder.appendBytes(ByteView(good));
        EXPECT_EQ(decoder.nextFrame()->type, MessageType::ping) << c.name;
    }
}

TEST(WireFrameDecoderTest, OversizedLengthIsRefusedFromTheHeaderAlone) {
    WireFrameDecoder decoder(2'097'152);
    const Bytes h = header(0x34, 2'097'153);
    // Nine of the ten header bytes are not enough to judge the length, so the decoder waits
    // instead of throwing.
    decoder.appendBytes(ByteView(h).first(9));
    EXPECT_FALSE(decoder.nextFrame().has_value());
    // The tenth byte completes the header. No payload byte has been sent, so the refusal does not
    // wait for one.
    decoder.appendBytes(ByteView(h).last(1));
    EXPECT_TRUE(throwsError([&] { decoder.nextFrame(); },
                            DisplayProtocolError::payloadTooLarge(std::int64_t{2'097'153})));
    EXPECT_EQ(decoder.bufferedByteCount(), 0U);
}

TEST(WireFrameDecoderTest, LimitIsCappedAtTheProtocolMaximum) {
    // A larger limit than the protocol allows is accepted but lowered to maxPayloadSize,
    // 16'777'216 bytes.
    WireFrameDecoder decoder(0xFFFFFFFF);
    EXPECT_EQ(decoder.payloadLimit(), DisplayProtocolConstants::maxPayloadSize);
    const Bytes h = header(0x10, DisplayProtocolConstants::maxPayloadSize + 1);
    decoder.appendBytes(ByteView(h));
    EXPECT_TRUE(throwsError([&] { decoder.nextFrame(); },
                            DisplayProtocolError::payloadTooLarge(std::int64_t{16'777'217})));

    // The same decoder is used again, which works because the throw above emptied its buffer.
    const Bytes exact = header(0x10, DisplayProtocolConstants::maxPayloadSize);
    decoder.appendBytes(ByteView(exact));
    EXPECT_FALSE(decoder.nextFrame().has_value()) << "an in-limit length waits for its payload";
}

TEST(WireFrameDecoderTest, BackToBackLargeFramesWithAPartialAlwaysPending) {
    // 40,000-byte frames arriving in pieces that always leave the next frame half received.
    std::vector<WireFrame> sent;
    Bytes stream;
    for (int i = 0; i < 6; ++i) {
        // Each payload is filled with the number of its frame, so frames in the wrong order would
        // not compare equal.
        sent.push_back(
            {1, MessageType::workspaceConfigSync, Bytes(40'000, static_cast<std::uint8_t>(i))});
        const Bytes b = encodeWireFrame(sent.back());
        stream.insert(stream.end(), b.begin(), b.end());
    }
    WireFrameDecoder decoder;
    std::vector<WireFrame> received;
    // One and a half frames of 40'010 bytes. The first piece yields one frame and leaves 20'005
    // bytes; the second completes two more, 120'030 bytes in all.
    const std::size_t piece = 40'010 + 20'005;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        decoder.appendBytes(ByteView(stream).subspan(at, std::min(piece, stream.size() - at)));
        for (WireFrame& f : drain(decoder)) {
            received.push_back(std::move(f));
        }
        // What is held must equal the bytes appended so far minus those of the frames handed out.
        EXPECT_EQ(decoder.bufferedByteCount(),
                  std::min(at + piece, stream.size()) - received.size() * 40'010);
    }
    EXPECT_EQ(received, sent);
}

} // namespace
} // namespace slatewick::protocol
