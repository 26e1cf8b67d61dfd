// Streaming frame decoder and message decoder over arbitrary bytes. The first input byte picks
// the decoder's payload limit and how the rest is cut into reads. Checked on every input:
// - no crash, leak or sanitizer report;
// - the frames (and the first error) are the same whether the bytes arrive in one read or in
//   pieces;
// - every message that decodes encodes again, and that encoding decodes to the same message.

#include "protocol/DisplayMessage.hpp"
#include "protocol/WireFrameDecoder.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

using namespace slatewick::protocol;

struct Outcome {
    std::vector<WireFrame> frames;
    std::optional<DisplayProtocolError> firstError;
};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Runs the decoder until its first error; later bytes would depend on where reads were cut.
Outcome decodeStream(std::uint32_t limit, ByteView bytes, std::uint32_t seed) {
    WireFrameDecoder decoder(limit);
    Outcome outcome;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t piece = bytes.size() - at;
        if (seed != 0) {
            seed = seed * 1'103'515'245U + 12'345U;
            piece = std::min<std::size_t>(piece, 1 + (seed >> 16) % 97);
        }
        decoder.appendBytes(bytes.subspan(at, piece));
        at += piece;
        try {
            while (auto frame = decoder.nextFrame()) {
                check(frame->payload.size() <= decoder.payloadLimit());
                outcome.frames.push_back(std::move(*frame));
            }
        } catch (const DisplayProtocolError& e) {
            check(decoder.bufferedByteCount() == 0);
            outcome.firstError = e;
            return outcome;
        }
    }
    return outcome;
}

void checkMessage(const WireFrame& frame, bool moveFrame) {
    std::optional<DisplayMessage> message;
    try {
        message = moveFrame ? decodeMessage(WireFrame(frame)) : decodeMessage(frame);
    } catch (const DisplayProtocolError&) {
        return;
    }
    check(message->type() == frame.type);
    const Bytes encoded = encodeMessage(*message);
    check(decodeMessageData(ByteView(encoded)) == *message);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t control = data[0];
    const ByteView bytes(data + 1, size - 1);
    // Small limits make the oversized-length path reachable with short inputs.
    const std::uint32_t limits[] = {DisplayProtocolConstants::maxPayloadSize, 2'097'152, 64, 0};
    const std::uint32_t limit = limits[control & 0x03];

    const Outcome whole = decodeStream(limit, bytes, 0);
    const Outcome pieces = decodeStream(limit, bytes, control | 0x100U);
    check(whole.frames == pieces.frames);
    check(whole.firstError == pieces.firstError);

    for (std::size_t i = 0; i < whole.frames.size(); ++i) {
        const WireFrame& frame = whole.frames[i];
        check(decodeWireFrame(ByteView(encodeWireFrame(frame))) == frame);
        checkMessage(frame, i % 2 == 1);
    }

    try {
        const DisplayMessage message = decodeMessageData(bytes);
        check(decodeMessageData(ByteView(encodeMessage(message))) == message);
    } catch (const DisplayProtocolError&) {
    }
    return 0;
}
