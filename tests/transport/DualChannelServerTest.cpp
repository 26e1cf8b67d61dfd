#include "transport/DualChannelServer.hpp"

#include "TransportTestSupport.hpp"
#include "platform/CurrentThread.hpp"
#include "protocol/WireFrameDecoder.hpp"
#include "transport/MacErrno.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace slatewick::transport {
namespace {

using namespace std::chrono_literals;
using protocol::DisplayMessage;
using Event = DualChannelServer::ControlEvent;
using Kind = Event::Kind;
using testing::eventually;
using testing::niceOfThreadsNamed;

} // namespace

void PrintTo(const DualChannelServer::ControlEvent& event, std::ostream* out) {
    static const char* const names[] = {"message", "connected", "disconnected",
                                        "videoDisconnected"};
    *out << names[static_cast<int>(event.kind)];
    if (event.message) {
        *out << "(" << protocol::messageTypeName(event.message->type()) << ")";
    }
}

namespace {

// Waits and limits that only keep a broken test from hanging are generous, so that a slow,
// busy machine never trips them; a test about one of the server's limits sets that one short.
constexpr auto patience = 60s;

DualChannelServer::Timing relaxedTiming() {
    DualChannelServer::Timing timing;
    timing.pendingVideoLifetime = patience;
    timing.inboxMaxAge = patience;
    return timing;
}

// Waits for the next event, giving up after `limit`.
std::optional<Event> nextEvent(DualChannelServer::EventStream& stream,
                               std::chrono::milliseconds limit = patience) {
    const testing::StopAfter stop(limit);
    return stream.next(stop.token());
}

protocol::VideoFramePacket frame(std::uint64_t seq) {
    protocol::VideoFramePacket packet;
    packet.frameSeq = seq;
    packet.flags = protocol::VideoFrameFlags::keyframe;
    packet.payload.assign(100, 7);
    return packet;
}

// Whether the peer end sees its connection closed within `limit`.
bool seesEnd(POSIXSocket& socket, std::chrono::milliseconds limit = patience) {
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        try {
            for (;;) {
                socket.receiveChunk(65536);
            }
        } catch (const DisplayTransportError&) {
            ended = true;
        }
    });
    eventually([&] { return ended.load(); }, limit);
    socket.close();
    reader.join();
    return ended;
}

// What the server's callbacks saw. Shared with them: a reader thread may still be finishing
// a callback when the test ends.
struct Observed {
    std::mutex framesLock;
    std::vector<std::uint64_t> frames;
    std::atomic<int> peerDisconnectedCalls{0};
};

struct ServerTest : ::testing::Test {
    // Moves only when a test says so: no event ages and the one-report-per-second limit of the
    // server's log never reopens.
    platform::FakeClock& clock = testing::lastingFakeClock();
    const std::shared_ptr<Observed> observed = std::make_shared<Observed>();
    std::mutex& framesLock = observed->framesLock;
    std::vector<std::uint64_t>& frames = observed->frames;
    std::atomic<int>& peerDisconnectedCalls = observed->peerDisconnectedCalls;
    std::shared_ptr<DualChannelServer> server;
    DualChannelServer::EventStream events;

    explicit ServerTest(DualChannelServer::Timing timing = relaxedTiming())
        : server(DualChannelServer::create(
              0, 0,
              [observed = observed](const protocol::VideoFramePacket& packet) {
                  std::lock_guard guard(observed->framesLock);
                  observed->frames.push_back(packet.frameSeq);
              },
              {}, timing, clock)),
          events(server->events()) {
        server->setOnPeerDisconnected([observed = observed] { ++observed->peerDisconnectedCalls; });
    }

    void TearDown() override { server->stop(); }

    // A video connection attached since the previous control connection is reported first.
    std::shared_ptr<POSIXSocket> connectControl() {
        auto socket = POSIXSocket::connectTCPLoopback(server->controlPort());
        auto event = nextEvent(events);
        if (event == Event::videoDisconnected()) {
            event = nextEvent(events);
        }
        EXPECT_EQ(event, Event::connected());
        return socket;
    }
    std::shared_ptr<POSIXSocket> connectVideo() {
        return POSIXSocket::connectTCPLoopback(server->videoPort());
    }
    // A video connection known to be attached: one of its frames has arrived.
    std::shared_ptr<POSIXSocket> attachVideo(std::uint64_t seq) {
        const std::size_t before = frameCount();
        auto socket = connectVideo();
        socket->sendAll(protocol::encodeMessage(frame(seq)));
        EXPECT_TRUE(waitForFrames(before + 1));
        return socket;
    }
    // The callback runs on the reader's thread after the event is queued, so the consumer
    // may see the event first.
    int peerLossesOnceThereAreAtLeast(int count) {
        eventually([&] { return peerDisconnectedCalls >= count; }, patience);
        return peerDisconnectedCalls;
    }
    std::size_t frameCount() {
        std::lock_guard guard(framesLock);
        return frames.size();
    }
    bool waitForFrames(std::size_t count) {
        return eventually([&] { return frameCount() >= count; }, patience);
    }
};

struct ServerWithShortVideoLifetime : ServerTest {
    static DualChannelServer::Timing timing() {
        auto timing = relaxedTiming();
        timing.pendingVideoLifetime = 300ms;
        return timing;
    }
    ServerWithShortVideoLifetime() : ServerTest(timing()) {}
};

struct ServerWithShortEventAge : ServerTest {
    static DualChannelServer::Timing timing() {
        auto timing = relaxedTiming();
        timing.inboxMaxAge = 300ms;
        return timing;
    }
    ServerWithShortEventAge() : ServerTest(timing()) {}
};

TEST_F(ServerTest, ListensOnTwoChosenPorts) {
    EXPECT_NE(server->controlPort(), 0);
    EXPECT_NE(server->videoPort(), 0);
    EXPECT_NE(server->controlPort(), server->videoPort());
}

// Each listener is watched on a thread named for it; control connections are accepted at the
// priority of the main thread, video ones below it.
TEST_F(ServerTest, AcceptThreadsAreNamedAndControlRunsAboveVideo) {
    const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const int videoNice = std::min(
        mainNice + *platform::niceIncrement(platform::QualityOfService::userInitiated), 19);
    ASSERT_TRUE(eventually(
        [] {
            return !niceOfThreadsNamed("slatewick.accct").empty() &&
                   !niceOfThreadsNamed("slatewick.accvd").empty();
        },
        patience));
    EXPECT_EQ(niceOfThreadsNamed("slatewick.accct"), std::vector<int>{mainNice});
    EXPECT_EQ(niceOfThreadsNamed("slatewick.accvd"), std::vector<int>{videoNice});
}

TEST_F(ServerTest, MessagesBothWaysAndVideoFramesOfTheCurrentConnection) {
    auto control = connectControl();
    auto video = connectVideo();
    control->sendAll(protocol::encodeMessage(protocol::HostStatusPacket{true}));
    EXPECT_EQ(nextEvent(events), Event::makeMessage(protocol::HostStatusPacket{true}));
    EXPECT_EQ(server->deliveredGeneration(), server->generation());

    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        video->sendAll(protocol::encodeMessage(frame(seq)));
    }
    ASSERT_TRUE(waitForFrames(3));

    server->send(DisplayMessage::requestKeyframe());
    protocol::WireFrameDecoder decoder;
    decoder.appendBytes(control->receiveChunk(65536));
    auto received = decoder.nextFrame();
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(protocol::decodeMessage(*received), DisplayMessage::requestKeyframe());

    const auto generation = server->generation();
    EXPECT_THROW(server->send(DisplayMessage::requestKeyframe(), generation + 1),
                 DisplayTransportError);
    EXPECT_NO_THROW(server->send(DisplayMessage::requestKeyframe(), generation));
}

TEST_F(ServerTest, EarlyVideoIsParkedUntilControlArrives) {
    auto video = connectVideo();
    ASSERT_TRUE(eventually([&] { return server->hasParkedVideo(); }, patience));
    video->sendAll(protocol::encodeMessage(frame(1)));
    auto control = connectControl();
    EXPECT_FALSE(server->hasParkedVideo());
    ASSERT_TRUE(waitForFrames(1));

    // Losing the control connection drops its video connection with it.
    control->close();
    EXPECT_EQ(nextEvent(events), Event::disconnected());
    EXPECT_TRUE(seesEnd(*video));
    EXPECT_EQ(frameCount(), 1u);
}

TEST_F(ServerWithShortVideoLifetime, ParkedVideoIsClosedWhenItsTimeRunsOut) {
    auto late = connectVideo();
    late->sendAll(protocol::encodeMessage(frame(1)));
    EXPECT_TRUE(seesEnd(*late));
    EXPECT_EQ(frameCount(), 0u);
}

TEST_F(ServerTest, NewControlConnectionReplacesTheStreamingOne) {
    auto control = connectControl();
    auto video = connectVideo();
    video->sendAll(protocol::encodeMessage(frame(1)));
    ASSERT_TRUE(waitForFrames(1));
    const auto before = server->generation();
    auto oldGeneration = server->generation();

    auto replacement = POSIXSocket::connectTCPLoopback(server->controlPort());
    EXPECT_EQ(nextEvent(events), Event::videoDisconnected());
    EXPECT_EQ(server->deliveredGeneration(), before + 1);
    EXPECT_EQ(nextEvent(events), Event::connected());
    EXPECT_EQ(server->deliveredGeneration(), before + 1);
    EXPECT_EQ(server->generation(), before + 1);
    EXPECT_TRUE(seesEnd(*control));
    EXPECT_TRUE(seesEnd(*video));
    EXPECT_THROW(server->send(DisplayMessage::requestKeyframe(), oldGeneration),
                 DisplayTransportError);
    EXPECT_EQ(peerDisconnectedCalls.load(), 0);
}

TEST_F(ServerTest, MessagesOnTheWrongChannelEndThatConnection) {
    struct Case {
        const char* name;
        bool onVideo;
        DisplayMessage message;
        Event expected;
    };
    const std::vector<Case> cases = {
        {"pencil input on control", false, protocol::PencilInputPacket{}, Event::disconnected()},
        {"video frame on control", false, frame(1), Event::disconnected()},
        {"ping on video", true, protocol::PingPacket{1, 2}, Event::videoDisconnected()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto control = connectControl();
        auto video = attachVideo(1);
        (c.onVideo ? video : control)->sendAll(protocol::encodeMessage(c.message));
        EXPECT_EQ(nextEvent(events), c.expected);
        if (c.onVideo) {
            control->close();
            EXPECT_EQ(nextEvent(events), Event::disconnected());
        }
    }
    EXPECT_EQ(peerLossesOnceThereAreAtLeast(4), 4);
}

TEST_F(ServerTest, UndecodableVideoFramesAskForOneKeyFramePerSecond) {
    auto control = connectControl();
    auto video = attachVideo(1);
    auto bad = protocol::encodeMessage(frame(1));
    bad[10 + 16] = 9; // codec byte
    video->sendAll(bad);
    video->sendAll(bad);
    video->sendAll(protocol::encodeMessage(frame(2)));
    ASSERT_TRUE(waitForFrames(2));
    // Both reports fall into one second: the second is suppressed, and so is its request.
    // Any request was queued before frame 2 arrived; a marker sent now comes after them all.
    server->send(DisplayMessage::sessionStopped());
    protocol::WireFrameDecoder decoder;
    std::vector<DisplayMessage> received;
    while (received.empty() || received.back() != DisplayMessage::sessionStopped()) {
        decoder.appendBytes(control->receiveChunk(65536));
        while (auto next = decoder.nextFrame()) {
            received.push_back(protocol::decodeMessage(*next));
        }
    }
    EXPECT_EQ(received, (std::vector<DisplayMessage>{DisplayMessage::requestKeyframe(),
                                                     DisplayMessage::sessionStopped()}));
    std::lock_guard guard(framesLock);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{1, 2}));
}

TEST_F(ServerTest, OrderlyCloseKeepsQueuedEventsAndReportsOnce) {
    auto control = connectControl();
    control->sendAll(protocol::encodeMessage(protocol::PingPacket{1, 1}));
    control->sendAll(protocol::encodeMessage(protocol::PingPacket{2, 2}));
    control->close();
    EXPECT_EQ(nextEvent(events), Event::makeMessage(protocol::PingPacket{1, 1}));
    EXPECT_EQ(nextEvent(events), Event::makeMessage(protocol::PingPacket{2, 2}));
    EXPECT_EQ(nextEvent(events), Event::disconnected());
    EXPECT_EQ(peerLossesOnceThereAreAtLeast(1), 1);
}

TEST_F(ServerWithShortVideoLifetime, VideoClosingAloneKeepsControlAndStandbyParksTheNextVideo) {
    auto control = connectControl();
    auto video = attachVideo(1);
    video->close();
    EXPECT_EQ(nextEvent(events), Event::videoDisconnected());
    EXPECT_EQ(peerLossesOnceThereAreAtLeast(1), 1);
    EXPECT_NO_THROW(server->send(DisplayMessage::requestKeyframe()));

    control->sendAll(protocol::encodeMessage(DisplayMessage::sessionStandby()));
    EXPECT_EQ(nextEvent(events), Event::makeMessage(DisplayMessage::sessionStandby()));
    auto parked = connectVideo();
    parked->sendAll(protocol::encodeMessage(frame(5)));
    EXPECT_TRUE(seesEnd(*parked));
    EXPECT_EQ(frameCount(), 1u);
}

TEST_F(ServerWithShortEventAge, StaleEventOfTheCurrentConnectionDropsIt) {
    // Nothing is taken until every event is older than the limit: the first one taken,
    // `connected`, is stale.
    auto control = POSIXSocket::connectTCPLoopback(server->controlPort());
    control->sendAll(protocol::encodeMessage(protocol::PingPacket{1, 1}));
    ASSERT_TRUE(eventually([&] { return server->queuedEventCount() == 2; }, patience));
    clock.advance(500ms);
    EXPECT_EQ(nextEvent(events), Event::disconnected());
    EXPECT_EQ(peerDisconnectedCalls.load(), 1);
    EXPECT_TRUE(seesEnd(*control));
}

TEST_F(ServerTest, StopEndsEverythingAndIsIdempotent) {
    auto control = connectControl();
    control->sendAll(protocol::encodeMessage(protocol::PingPacket{1, 1}));
    ASSERT_TRUE(eventually([&] { return server->queuedEventCount() == 1; }, patience));
    server->stop();
    server->stop();
    EXPECT_EQ(nextEvent(events), std::nullopt);
    EXPECT_TRUE(seesEnd(*control));
    EXPECT_THROW(POSIXSocket::connectTCPLoopback(server->controlPort()), DisplayTransportError);
    EXPECT_EQ(peerDisconnectedCalls.load(), 0);
}

TEST(DualChannelServerGenerations, FrameHandlerWithGenerationReplacesThePlainOne) {
    std::atomic<int> plain{0};
    std::atomic<std::uint64_t> seenGeneration{0};
    auto server = DualChannelServer::create(
        0, 0, [&](const auto&) { ++plain; },
        [&](const auto&, std::uint64_t generation) { seenGeneration = generation; },
        relaxedTiming());
    auto events = server->events();
    auto control = POSIXSocket::connectTCPLoopback(server->controlPort());
    EXPECT_EQ(nextEvent(events), Event::connected());
    auto video = POSIXSocket::connectTCPLoopback(server->videoPort());
    video->sendAll(protocol::encodeMessage(frame(1)));
    EXPECT_TRUE(eventually([&] { return seenGeneration != 0; }, patience));
    EXPECT_EQ(seenGeneration.load(), server->generation());
    EXPECT_EQ(plain.load(), 0);
}

} // namespace
} // namespace slatewick::transport
