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
#include <optional>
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

TEST(ControlWriterTest, IdleWriterWritesOnTheSendersThreadBeforeReturning) {
    Pair pair;
    auto writer = ControlWriter::create(pair.local, 2s);
    const int peer = pair.peer->descriptor();
    for (std::uint64_t seq = 1; seq <= 100; ++seq) {
        writer->sendMessage(ping(seq));
        // The answer to a ping must not wait for another thread to wake up: the whole frame
        // is on the connection when the send returns.
        std::uint8_t frame[64];
        const ssize_t got = ::recv(peer, frame, sizeof frame, MSG_DONTWAIT);
        ASSERT_EQ(got, static_cast<ssize_t>(protocol::encodeMessage(ping(seq)).size()))
            << "ping " << seq;
        EXPECT_EQ(protocol::decodeMessageData(std::span(frame, static_cast<std::size_t>(got))),
                  ping(seq));
        EXPECT_EQ(writer->pendingWrites(), 0);
    }
}

TEST(ControlWriterTest, FrameTheSocketTakesOnlyInPartIsFinishedInOrderBeforeLaterOnes) {
    Pair pair(4096);
    // Long limits: the peer reads only after the draining close.
    auto writer = ControlWriter::create(pair.local, 30s, platform::Clock::system(), 30s);
    // The socket takes a few KiB of this at once; the queue writes the rest, then the pings
    // sent meanwhile from two threads, each thread's in its own order.
    writer->sendMessage(text(256 * 1024));
    std::thread other([&] {
        for (std::uint64_t seq = 1001; seq <= 1100; ++seq) {
            writer->sendMessage(ping(seq));
        }
    });
    for (std::uint64_t seq = 1; seq <= 100; ++seq) {
        writer->sendMessage(ping(seq));
    }
    other.join();
    writer->closeWriter(true);
    const auto received = pair.readAll();
    ASSERT_EQ(received.size(), 201u);
    EXPECT_EQ(received.front(), text(256 * 1024));
    std::uint64_t mine = 0, theirs = 1000;
    for (std::size_t i = 1; i < received.size(); ++i) {
        const auto* packet = received[i].getIf<protocol::PingPacket>();
        ASSERT_NE(packet, nullptr);
        auto& last = packet->seq > 1000 ? theirs : mine;
        EXPECT_EQ(packet->seq, last + 1);
        last = packet->seq;
    }
}

TEST(ControlWriterTest, SendersThreadNeverWritesPastTheDeadlineNorReportsFailures) {
    // A deadline already reached when the writer is idle: nothing goes out, and the failure
    // is the queue's to report, as for any other write.
    {
        Pair pair;
        auto writer = ControlWriter::create(pair.local, 0s);
        Recorder recorder;
        writer->setFailureHandler(recorder.handler());
        writer->sendMessage(ping(1));
        ASSERT_TRUE(recorder.waitFor(1, 5s));
        EXPECT_EQ(recorder.snapshot(), std::vector{timedOut});
        EXPECT_TRUE(pair.readAll().empty());
    }
    // A peer that has gone: the sender's attempt fails quietly and the queue meets and reports
    // the failure, on its own thread, so that the handler never runs inside a send.
    Pair pair;
    auto writer = ControlWriter::create(pair.local, 2s);
    std::mutex lock;
    std::condition_variable changed;
    std::optional<std::thread::id> reportedOn;
    writer->setFailureHandler([&](const DisplayTransportError&) {
        std::lock_guard guard(lock);
        reportedOn = std::this_thread::get_id();
        changed.notify_all();
    });
    pair.peer->close();
    writer->sendMessage(ping(1));
    std::unique_lock guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, 5s, [&] { return reportedOn.has_value(); }));
    EXPECT_NE(*reportedOn, std::this_thread::get_id());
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
