#include "transport/ControlWriter.hpp"

#include "protocol/WireFrameDecoder.hpp"
#include "transport/MacErrno.hpp"

#include "TransportTestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace slatewick::transport {
namespace {

using namespace std::chrono_literals;
using protocol::DisplayMessage;

template <typename F> DisplayTransportError errorOf(F&& f) {
    try {
        f();
    } catch (const DisplayTransportError& e) {
        return e;
    }
    ADD_FAILURE() << "no DisplayTransportError";
    return DisplayTransportError::usbmuxdError("no error");
}

DisplayMessage text(std::size_t length) {
    return protocol::TextInputPacket{std::string(length, 'x')};
}

DisplayMessage ping(std::uint64_t seq) {
    return protocol::PingPacket{seq, seq * 10};
}

// A connected stream pair: the writer's socket and the peer that reads (or does not).
struct Pair {
    std::shared_ptr<POSIXSocket> local;
    std::shared_ptr<POSIXSocket> peer;

    explicit Pair(int bufferSize = 0) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        local = std::make_shared<POSIXSocket>(fds[0]);
        peer = std::make_shared<POSIXSocket>(fds[1]);
        if (bufferSize > 0) {
            local->setBufferSizes(bufferSize, bufferSize);
            peer->setBufferSizes(bufferSize, bufferSize);
        }
    }

    // Every message the peer receives until the writer's side closes.
    std::vector<DisplayMessage> readAll() {
        std::vector<DisplayMessage> messages;
        protocol::WireFrameDecoder decoder;
        try {
            for (;;) {
                decoder.appendBytes(peer->receiveChunk(65536));
                while (auto frame = decoder.nextFrame()) {
                    messages.push_back(protocol::decodeMessage(*frame));
                }
            }
        } catch (const DisplayTransportError&) {
        }
        return messages;
    }
};

struct Recorder {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DisplayTransportError> errors;

    ControlWriter::FailureHandler handler() {
        return [this](const DisplayTransportError& error) {
            std::lock_guard guard(lock);
            errors.push_back(error);
            changed.notify_all();
        };
    }
    bool waitFor(std::size_t count, std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, timeout, [&] { return errors.size() >= count; });
    }
    std::vector<DisplayTransportError> snapshot() {
        std::lock_guard guard(lock);
        return errors;
    }
};

using testing::eventually;

const auto noBuffers = DisplayTransportError::sendFailed(toMacErrno(ENOBUFS));
const auto timedOut = DisplayTransportError::sendFailed(toMacErrno(ETIMEDOUT));

TEST(ControlWriterTest, WritesFramesInSubmissionOrderThenDrains) {
    Pair pair;
    auto writer = ControlWriter::create(pair.local, 2s);
    for (std::uint64_t seq = 1; seq <= 50; ++seq) {
        writer->sendMessage(ping(seq));
    }
    writer->closeWriter(true);
    const auto received = pair.readAll();
    ASSERT_EQ(received.size(), 50u);
    for (std::uint64_t seq = 1; seq <= 50; ++seq) {
        EXPECT_EQ(received[seq - 1], ping(seq));
    }
    EXPECT_EQ(errorOf([&] { writer->sendMessage(ping(99)); }),
              DisplayTransportError::disconnected());
}

TEST(ControlWriterTest, EncodingErrorIsThrownAndChangesNothing) {
    Pair pair;
    auto writer = ControlWriter::create(pair.local, 2s);
    protocol::PencilInputPacket bad;
    bad.pressure = std::numeric_limits<float>::quiet_NaN();
    EXPECT_THROW(writer->sendMessage(bad), protocol::DisplayProtocolError);
    EXPECT_EQ(writer->pendingWrites(), 0);
    EXPECT_NO_THROW(writer->sendMessage(ping(1)));
}

TEST(ControlWriterTest, ByteLimitAdmitsExactlyTwoMebibytes) {
    // A text frame is 10 header + 4 length + text bytes.
    const std::size_t exact = ControlWriter::maxPendingBytes - 14;
    {
        Pair pair;
        auto writer = ControlWriter::create(pair.local, 2s);
        EXPECT_NO_THROW(writer->sendMessage(text(exact)));
        writer->closeWriter(false);
    }
    Pair pair;
    auto writer = ControlWriter::create(pair.local, 2s);
    Recorder recorder;
    writer->setFailureHandler(recorder.handler());
    EXPECT_EQ(errorOf([&] { writer->sendMessage(text(exact + 1)); }), noBuffers);
    ASSERT_TRUE(recorder.waitFor(1, 1s));
    EXPECT_EQ(recorder.snapshot().front(), noBuffers);
    EXPECT_EQ(errorOf([&] { writer->sendMessage(ping(1)); }),
              DisplayTransportError::disconnected());
}

TEST(ControlWriterTest, AtMost512WritesPendAndOverflowFailsTheWriter) {
    Pair pair(4096);
    auto writer = ControlWriter::create(pair.local, 5s);
    Recorder recorder;
    writer->setFailureHandler(recorder.handler());
    // The first write cannot finish while the peer does not read, so the rest stay queued.
    writer->sendMessage(text(1 << 20));
    for (int i = 1; i < 511; ++i) {
        writer->sendMessage(ping(static_cast<std::uint64_t>(i)));
    }
    EXPECT_EQ(writer->pendingWrites(), 511);
    EXPECT_NO_THROW(writer->sendMessage(ping(511)));
    EXPECT_EQ(errorOf([&] { writer->sendMessage(ping(512)); }), noBuffers);
    ASSERT_TRUE(recorder.waitFor(1, 1s));
    EXPECT_EQ(recorder.snapshot(), std::vector{noBuffers});
    EXPECT_EQ(writer->firstFailure(), noBuffers);
    EXPECT_EQ(errorOf([&] { writer->sendMessage(ping(513)); }),
              DisplayTransportError::disconnected());
    // The socket was closed: the queued writes are skipped and the counters drain.
    EXPECT_TRUE(eventually([&] { return writer->pendingWrites() == 0; }, 10s));
    EXPECT_EQ(writer->pendingBytes(), 0);
}

TEST(ControlWriterTest, StalledPeerFailsTheStuckWriteOnceAtItsDeadline) {
    Pair pair(4096);
    auto writer = ControlWriter::create(pair.local, 300ms);
    Recorder recorder;
    writer->setFailureHandler(recorder.handler());
    const auto started = std::chrono::steady_clock::now();
    writer->sendMessage(text(1 << 20));
    writer->sendMessage(ping(1));
    writer->sendMessage(ping(2));
    ASSERT_TRUE(recorder.waitFor(1, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 290ms);
    // One report, with the stuck write's error, once the writes behind it were skipped too.
    EXPECT_TRUE(eventually([&] { return writer->pendingWrites() == 0; }, 10s));
    EXPECT_EQ(recorder.snapshot(), std::vector{timedOut});
    EXPECT_EQ(errorOf([&] { writer->sendMessage(ping(3)); }),
              DisplayTransportError::disconnected());

    // A handler installed later still hears of the failure, at once.
    Recorder late;
    writer->setFailureHandler(late.handler());
    EXPECT_EQ(late.snapshot(), std::vector{timedOut});
}

TEST(ControlWriterTest, CloseWithoutDrainSkipsQueuedWritesAndReportsNothing) {
    Pair pair(4096);
    auto writer = ControlWriter::create(pair.local, 2s);
    Recorder recorder;
    writer->setFailureHandler(recorder.handler());
    writer->sendMessage(text(1 << 20));
    for (std::uint64_t seq = 1; seq <= 10; ++seq) {
        writer->sendMessage(ping(seq));
    }
    writer->closeWriter(false);
    EXPECT_EQ(writer->failureHandler(), nullptr);
    const auto received = pair.readAll();
    for (const auto& message : received) {
        EXPECT_EQ(message.getIf<protocol::PingPacket>(), nullptr);
    }
    EXPECT_TRUE(eventually([&] { return writer->pendingWrites() == 0; }, 10s));
    EXPECT_TRUE(recorder.snapshot().empty());
}

TEST(ControlWriterTest, DrainingCloseCutsStuckWritesAfterTheDelay) {
    Pair pair(4096);
    auto writer = ControlWriter::create(pair.local, 10s, platform::Clock::system(), 100ms);
    writer->sendMessage(text(1 << 20));
    const auto started = std::chrono::steady_clock::now();
    writer->closeWriter(true);
    // Nobody reads: the stuck write ends only when the delayed close cuts the socket.
    ASSERT_TRUE(eventually([&] { return writer->pendingWrites() == 0; }, 5s));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 90ms);
    EXPECT_LT(waited, 5s);
}

} // namespace
} // namespace slatewick::transport
