// Throughput of the streaming decoder against memcpy of the same bytes, measured in the same
// run, and the cost of one pencil sample through the codec. Each figure is the best of several
// repetitions, which is the least disturbed by other load on the machine.

#include "protocol/DisplayMessage.hpp"
#include "protocol/WireFrameDecoder.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace slatewick::protocol;
using Clock = std::chrono::steady_clock;

// What one socket read typically returns.
constexpr std::size_t readChunk = 65'536;

// Each repetition times `runs` calls as one block and divides, so the clock is read twice per
// repetition instead of around each call. With 20 runs and 15 repetitions the body is called 300
// times, and the smallest of 15 averages is returned. `runs` has to be positive because it is the
// divisor.
double bestSecondsPerRun(int runs, int repetitions, const std::function<void()>& body) {
    double best = 1e30;
    for (int rep = 0; rep < repetitions; ++rep) {
        const auto start = Clock::now();
        for (int i = 0; i < runs; ++i) {
            body();
        }
        const std::chrono::duration<double> elapsed = Clock::now() - start;
        best = std::min(best, elapsed.count() / runs);
    }
    return best;
}

double memcpySeconds(const Bytes& source, int runs) {
    // Filling the destination writes to its memory before the clock starts, so the first timed
    // copy doesn't pay for mapping fresh pages.
    Bytes destination(source.size(), 1);
    return bestSecondsPerRun(runs, 15, [&] {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        // Makes the compiler treat the copied bytes as read, otherwise it could drop a memcpy
        // whose result nobody uses.
        benchmark::ClobberMemory();
    });
}

// Feeds `stream` in socket-sized pieces; returns the number of frames seen.
template <typename OnFrame>
std::size_t feed(WireFrameDecoder& decoder, const Bytes& stream, OnFrame&& onFrame) {
    std::size_t frames = 0;
    for (std::size_t at = 0; at < stream.size(); at += readChunk) {
        // The last piece is cut to what is left: 1,048,600 bytes go in as sixteen pieces of 65,536
        // and one of 24.
        decoder.appendBytes(ByteView(stream).subspan(at, std::min(readChunk, stream.size() - at)));
        // Takes out every complete frame before more bytes are added. A frame cut by the end of a
        // piece comes out after a later one. Callers reuse the decoder between runs, so `stream`
        // must end on a frame boundary.
        while (auto frame = decoder.nextFrame()) {
            onFrame(std::move(*frame));
            ++frames;
        }
    }
    return frames;
}

void report(const char* what, double seconds, double baseline, std::size_t bytes, double goal) {
    // Higher is better: a baseline of 50 us against 100 us of decoding gives 0.50, which just
    // meets a goal of 0.5. A goal of 0 prints no verdict.
    const double ratio = baseline / seconds;
    std::printf("%-44s %8.1f us  %7.2f GB/s  ratio to memcpy %.2f", what, seconds * 1e6,
                static_cast<double>(bytes) / seconds / 1e9, ratio);
    if (goal > 0) {
        std::printf("  (goal >= %.2f: %s)", goal, ratio >= goal ? "met" : "MISSED");
    }
    std::printf("\n");
}

void largeVideoFrame() {
    VideoFramePacket packet;
    packet.frameSeq = 1;
    packet.codec = VideoCodec::hevc;
    packet.flags = VideoFrameFlags::keyframe;
    packet.viewportWidth = 1;
    packet.viewportHeight = 1;
    packet.payload.resize(1 << 20);
    for (std::size_t i = 0; i < packet.payload.size(); ++i) {
        packet.payload[i] = static_cast<std::uint8_t>(i * 31);
    }
    // The baseline copies this encoded stream, not the bare payload, so both sides of the ratio
    // handle the same number of bytes.
    const Bytes stream = encodeMessage(packet);
    const int runs = 20;

    const double baseline = memcpySeconds(stream, runs);
    WireFrameDecoder decoder;
    const double frameOnly = bestSecondsPerRun(runs, 15, [&] {
        feed(decoder, stream,
             [](WireFrame&& frame) { benchmark::DoNotOptimize(frame.payload.data()); });
    });
    // Repeats the framing work of the previous measurement, so the difference between the two
    // figures is the cost of the message decode.
    const double withMessage = bestSecondsPerRun(runs, 15, [&] {
        feed(decoder, stream, [](WireFrame&& frame) {
            DisplayMessage message = decodeMessage(std::move(frame));
            benchmark::DoNotOptimize(&message);
        });
    });
    std::printf("1 MiB video frame, fed in %zu-byte reads (memcpy %.1f us)\n", readChunk,
                baseline * 1e6);
    report("  streaming frame decode", frameOnly, baseline, stream.size(), 0.5);
    report("  streaming frame + message decode", withMessage, baseline, stream.size(), 0);
}

PencilInputPacket samplePencil(std::uint64_t seq) {
    // The values are positional and must follow the packet's field order; two of the float
    // literals swapped would still compile.
    return PencilInputPacket{
        PencilEventType::move, seq, seq * 8'333'333, 0.25F, 0.75F, 0.5F, 1.2F, 0.4F, 0.0F,
        PencilToolType::pen,   0};
}

void pencilStream() {
    constexpr int messages = 10'000;
    Bytes stream;
    // The messages are encoded and joined before any timing, so the figures below cover decoding
    // alone.
    for (int i = 0; i < messages; ++i) {
        const Bytes frame = encodeMessage(samplePencil(static_cast<std::uint64_t>(i)));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    const int runs = 10;
    const double baseline = memcpySeconds(stream, runs);
    WireFrameDecoder decoder(2'097'152);
    const double decode = bestSecondsPerRun(runs, 15, [&] {
        feed(decoder, stream, [](WireFrame&& frame) {
            DisplayMessage message = decodeMessage(frame);
            benchmark::DoNotOptimize(&message);
        });
    });
    std::printf("10,000 pencil-input messages, fed in %zu-byte reads (memcpy %.1f us)\n", readChunk,
                baseline * 1e6);
    report("  streaming frame + message decode", decode, baseline, stream.size(), 0);
    // `decode` covers all the messages of one run: 1 ms would print as 100.0 ns per message.
    std::printf("  per message: %.1f ns\n", decode / messages * 1e9);
}

void pencilCodec() {
    const DisplayMessage message = samplePencil(7);
    const Bytes frameBytes = encodeMessage(message);
    // Framed once, outside the timing, so that `decodeFromFrame` shows the message step alone
    // while `decodeFromBytes` starts again from the encoded bytes.
    const WireFrame frame = decodeWireFrame(ByteView(frameBytes));
    constexpr int runs = 200'000;
    const double encode = bestSecondsPerRun(runs, 9, [&] {
        Bytes bytes = encodeMessage(message);
        benchmark::DoNotOptimize(bytes.data());
    });
    const double decodeFromFrame = bestSecondsPerRun(runs, 9, [&] {
        DisplayMessage decoded = decodeMessage(frame);
        benchmark::DoNotOptimize(&decoded);
    });
    const double decodeFromBytes = bestSecondsPerRun(runs, 9, [&] {
        DisplayMessage decoded = decodeMessageData(ByteView(frameBytes));
        benchmark::DoNotOptimize(&decoded);
    });
    auto line = [](const char* what, double seconds) {
        // The verdict uses the unrounded value: 149.96 prints as 150.0 and is still met, while
        // exactly 150 is missed.
        const double ns = seconds * 1e9;
        std::printf("  %-42s %7.1f ns  (goal < 150 ns: %s)\n", what, ns,
                    ns < 150 ? "met" : "MISSED");
    };
    std::printf("One pencil-input message\n");
    line("encodeMessage", encode);
    line("decodeMessage of a received frame", decodeFromFrame);
    line("decodeMessageData of the frame's bytes", decodeFromBytes);
}

} // namespace

int main() {
    largeVideoFrame();
    pencilStream();
    pencilCodec();
    return 0;
}
