// End-to-end sessions: DualChannelClient through fake-usbmuxd to the simulated iPad, over
// real sockets.

#include "transport/DualChannelClient.hpp"

#include "TransportTestSupport.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/WireFrameDecoder.hpp"
#include "sim-ipad/SimIPad.hpp"
#include "transport/DisplayTransportPorts.hpp"
#include "transport/MacErrno.hpp"
#include "transport/USBMuxClient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace slatewick::transport {
namespace {

using namespace std::chrono_literals;
using protocol::DisplayMessage;
using protocol::PencilEventType;
using simipad::SimIPad;

constexpr std::int64_t deviceID = 7;
const std::string workspaceJSON = R"({"version":1,"sidebar":{"visible":true}})";

// Waits and limits that only keep a broken test from hanging are generous, so that a slow,
// busy machine never trips them; a test about one of the client's limits sets that one short.
constexpr auto patience = 60s;

DualChannelClient::Timing relaxedTiming() {
    DualChannelClient::Timing timing;
    // A local stop then closes the control channel once its queued writes are done, however
    // long the machine takes to run them, instead of cutting them off.
    timing.writerDrainDelay = patience;
    timing.videoStallTimeout = patience;
    timing.videoEndGrace = patience;
    timing.inboxMaxAge = patience;
    return timing;
}

std::size_t framePayloadSize(std::uint64_t seq) {
    return 1000 + static_cast<std::size_t>(seq % 7) * 100;
}

protocol::VideoFramePacket videoFrame(std::uint64_t seq, bool key, std::size_t size = 0) {
    protocol::VideoFramePacket packet;
    packet.frameSeq = seq;
    packet.captureTimestampNs = seq * 16'666'667;
    packet.flags = key ? protocol::VideoFrameFlags::keyframe : protocol::VideoFrameFlags{};
    packet.viewportWidth = 1;
    packet.viewportHeight = 1;
    packet.payload.assign(size ? size : framePayloadSize(seq), static_cast<std::uint8_t>(seq));
    return packet;
}

bool frameLooksRight(const protocol::VideoFramePacket& frame) {
    if (frame.payload.size() != framePayloadSize(frame.frameSeq) &&
        frame.payload.size() != 200'000) {
        return false;
    }
    for (auto byte : frame.payload) {
        if (byte != static_cast<std::uint8_t>(frame.frameSeq)) {
            return false;
        }
    }
    return true;
}

using testing::eventually;
using testing::niceOfThreadsNamed;

DisplayTransportError transportFailure(const DualChannelClient& client) {
    const auto failure = client.sessionFailure();
    if (!failure || !std::holds_alternative<DisplayTransportError>(*failure)) {
        ADD_FAILURE() << "no transport failure";
        return DisplayTransportError::usbmuxdError("none");
    }
    return std::get<DisplayTransportError>(*failure);
}

// Every message the client's consumer gets until the stream ends.
std::vector<DisplayMessage> drainMessagesOf(DualChannelClient& client) {
    std::vector<DisplayMessage> received;
    auto stream = client.messages();
    const testing::StopAfter limit(patience);
    while (auto message = stream.next(limit.token())) {
        received.push_back(std::move(*message));
    }
    EXPECT_FALSE(limit.expired()) << "the message stream did not end";
    return received;
}

// One session: fake daemon, simulated iPad registered with it, and the client on top.
struct Session {
    testing::TempDir dir;
    fakeusbmuxd::FakeUSBMuxd daemon{dir.file("usbmuxd")};
    std::unique_ptr<SimIPad> ipad;
    USBMuxClient usbmux{daemon.socketPath()};
    std::shared_ptr<DualChannelClient> client;
    // Shared with the callback: a receive loop that still holds the client may call it while
    // the session is being torn down.
    const std::shared_ptr<std::atomic<int>> peerDisconnectedCount =
        std::make_shared<std::atomic<int>>(0);
    std::atomic<int>& peerDisconnectedCalls = *peerDisconnectedCount;

    explicit Session(DualChannelClient::Timing timing = relaxedTiming(),
                     simipad::SimIPadOptions options = defaultOptions()) {
        ipad = std::make_unique<SimIPad>(std::move(options));
        ipad->registerWith(daemon, deviceID);
        client = DualChannelClient::connectOverUSB(
            usbmux, deviceID, DisplayTransportPorts::control, DisplayTransportPorts::video, 2,
            protocol::WorkspaceConfigSyncPacket{workspaceJSON}, timing);
        client->setOnPeerDisconnected([count = peerDisconnectedCount] { ++*count; });
        EXPECT_TRUE(ipad->waitForConnected(1, patience));
        // The host's first write is done once the iPad has it, so an iPad that closes the
        // connection next cannot fail that write instead of being seen to close.
        const auto isWorkspace = [](const DisplayMessage& m) {
            return m.getIf<protocol::WorkspaceConfigSyncPacket>() != nullptr;
        };
        EXPECT_TRUE(ipad->waitForMessage(isWorkspace, patience).has_value());
    }

    static simipad::SimIPadOptions defaultOptions() {
        simipad::SimIPadOptions options;
        options.frameCheck = frameLooksRight;
        return options;
    }

    std::vector<DisplayMessage> drainMessages() { return drainMessagesOf(*client); }
};

bool isType(const DisplayMessage& message, protocol::MessageType type) {
    return message.type() == type;
}

TEST(DualChannelSession, HandshakeOrderAndMessagesBothWays) {
    Session s;
    // The workspace document is the first control message the iPad sees.
    const auto first = s.ipad->waitForMessage([](const auto&) { return true; }, patience);
    ASSERT_TRUE(first.has_value());
    const auto* sync = first->getIf<protocol::WorkspaceConfigSyncPacket>();
    ASSERT_NE(sync, nullptr);
    EXPECT_EQ(sync->configJSON, workspaceJSON);

    // Control was connected through usbmuxd before video, with the byte-swapped port numbers.
    std::vector<std::int64_t> ports;
    for (const auto& request : s.daemon.requests()) {
        const auto port = request.message.find("PortNumber");
        if (port != request.message.end()) {
            ports.push_back(USBMuxFraming::numberAsInteger(port->second).value_or(-1));
        }
    }
    EXPECT_EQ(ports, (std::vector<std::int64_t>{10335, 10591}));

    // ping is answered on the receive thread and never reaches the consumer.
    std::atomic<int> fastCalls{0};
    s.client->setOnFastControlMessage([&](const DisplayMessage& message) {
        ++fastCalls;
        if (const auto* ping = message.getIf<protocol::PingPacket>()) {
            s.client->send(protocol::PongPacket{ping->seq, ping->clientTimestampNs, 42});
            return true;
        }
        return false;
    });
    s.ipad->sendPing(5, 500);
    const auto pong = s.ipad->waitForMessage(
        [](const auto& m) { return m.template getIf<protocol::PongPacket>() != nullptr; },
        patience);
    ASSERT_TRUE(pong.has_value());
    EXPECT_EQ(*pong, DisplayMessage(protocol::PongPacket{5, 500, 42}));

    s.ipad->sendStroke(3, 100);
    s.ipad->sendSessionStopped();
    const auto received = s.drainMessages();
    ASSERT_EQ(received.size(), 7u);
    EXPECT_TRUE(received[0].getIf<protocol::DeviceIdentityPacket>());
    const std::vector<PencilEventType> stroke = {PencilEventType::down, PencilEventType::move,
                                                 PencilEventType::move, PencilEventType::move,
                                                 PencilEventType::up};
    for (std::size_t i = 0; i < stroke.size(); ++i) {
        const auto* sample = received[1 + i].getIf<protocol::PencilInputPacket>();
        ASSERT_NE(sample, nullptr);
        EXPECT_EQ(sample->eventType, stroke[i]);
        EXPECT_EQ(sample->seq, 100 + i);
    }
    EXPECT_TRUE(isType(received[6], protocol::MessageType::sessionStopped));
    // deviceIdentity may have arrived before the callback was installed.
    EXPECT_GE(fastCalls.load(), 7);
    EXPECT_GE(s.client->lastDeliveredAt(), s.client->lastReceivedAt() - 1'000'000'000);
}

TEST(DualChannelSession, VideoFramesArriveInOrderAndEvictionsAreCounted) {
    // The iPad stalls on purpose below; the relaxed stall limit keeps that from failing.
    Session s;
    std::atomic<int> dropCalls{0};
    std::atomic<int> dropsOfKeyFrames{0};
    s.client->setOnVideoPacketDropped([&](bool isKey) {
        ++dropCalls;
        dropsOfKeyFrames += isKey ? 1 : 0;
    });
    // While the iPad does not read, the two-frame queue evicts the oldest non-key frames.
    s.ipad->setVideoStalled(true);
    std::uint64_t dropped = 0;
    const std::uint64_t total = 400;
    for (std::uint64_t seq = 1; seq <= total; ++seq) {
        dropped += s.client->sendVideoFrame(videoFrame(seq, seq % 50 == 1, 200'000)) ? 1 : 0;
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(s.client->droppedVideoFrames(), dropped);
    EXPECT_EQ(dropCalls.load(), static_cast<int>(dropped));
    EXPECT_LE(s.client->pendingVideoFrames(), 2);
    s.ipad->setVideoStalled(false);

    ASSERT_TRUE(s.ipad->waitForFrames(total - dropped, patience));
    const auto stats = s.ipad->videoStats();
    EXPECT_EQ(stats.frames + dropped, total)
        << "frames " << stats.frames << " last " << stats.lastSeq.value_or(0) << " skipped "
        << stats.skipped << " dropped " << dropped;
    // Every sequence number missing on the iPad is a frame the host evicted.
    EXPECT_EQ(stats.skipped + (stats.firstSeq.value_or(1) - 1), dropped);
    EXPECT_EQ(stats.outOfOrder, 0u);
    EXPECT_EQ(stats.invalid, 0u);
    EXPECT_EQ(stats.beforeFirstKeyFrame, 0u);
    EXPECT_EQ(*stats.lastSeq, total);
    EXPECT_FALSE(s.client->isStopped());
    EXPECT_EQ(s.ipad->videoDisconnectedCount(), 0u);
}

struct EndingCase {
    const char* name;
    std::function<void(Session&)> act;
    bool peerDisconnected;
    bool peerInitiatedClose;
    bool receivedStop;
    std::optional<DisplayTransportError> failure;
    // The iPad did not end the connection itself, so it sees the host hang up.
    bool hostHangsUp = true;
    DualChannelClient::Timing timing = relaxedTiming();
};

DualChannelClient::Timing withShortVideoEndGrace() {
    auto timing = relaxedTiming();
    timing.videoEndGrace = 300ms;
    return timing;
}

DualChannelClient::Timing withShortStallLimit() {
    auto timing = relaxedTiming();
    timing.videoStallTimeout = 400ms;
    return timing;
}

TEST(DualChannelSession, EachWayASessionEndsIsRecordedOnce) {
    using E = DisplayTransportError;
    const std::vector<EndingCase> cases = {
        {"local stop", [](Session& s) { s.client->stop(); }, false, false, false, std::nullopt},
        {"sessionStopped", [](Session& s) { s.ipad->sendSessionStopped(); }, true, true, true,
         std::nullopt},
        {"control closed by the iPad", [](Session& s) { s.ipad->closeControl(); }, true, false,
         false, std::nullopt, false},
        {"both channels close at once", [](Session& s) { s.ipad->stop(); }, true, false, false,
         std::nullopt, false},
        {"video closed first", [](Session& s) { s.ipad->closeVideoFirst(); }, true, true, false,
         std::nullopt, true, withShortVideoEndGrace()},
        {"video closed first, then sessionStopped within the grace",
         [](Session& s) {
             s.ipad->closeVideoFirst();
             ASSERT_TRUE(eventually([&] { return s.client->videoChannelEnded(); }, patience));
             s.ipad->sendSessionStopped();
         },
         true, true, true, std::nullopt},
        {"video write stalls",
         [](Session& s) {
             s.ipad->setVideoStalled(true);
             for (std::uint64_t seq = 1; seq <= 200 && !s.client->isStopped(); ++seq) {
                 s.client->sendVideoFrame(videoFrame(seq, true, 200'000));
                 std::this_thread::sleep_for(2ms);
             }
         },
         true, false, false, E::sendFailed(toMacErrno(ETIMEDOUT)), true, withShortStallLimit()},
        {"host-only message received",
         [](Session& s) {
             s.ipad->send(protocol::PongPacket{1, 2, 3});
         },
         true, false, false, E::receiveFailed(toMacErrno(EPROTO))},
        {"oversized text input",
         [](Session& s) { s.ipad->send(protocol::TextInputPacket{std::string(262145, 'a')}); },
         true, false, false, E::receiveFailed(toMacErrno(EMSGSIZE))},
        {"inbox overflow",
         [](Session& s) {
             try {
                 for (std::uint64_t seq = 1; seq <= 520; ++seq) {
                     s.ipad->sendPing(seq, 0);
                     std::this_thread::sleep_for(20us);
                 }
             } catch (const DisplayTransportError&) {
                 // The host hung up once its inbox overflowed.
             }
         },
         true, false, false, E::receiveFailed(toMacErrno(ENOBUFS))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.timing);
        c.act(s);
        ASSERT_TRUE(eventually([&] { return s.client->isStopped(); }, patience));
        // After the end: the stream ends (the last step of ending, which may still be under way
        // on another thread), then nothing is accepted, and the iPad sees the connection end.
        s.drainMessages();
        EXPECT_EQ(s.client->sendVideoFrame(videoFrame(1000, true)), false);
        EXPECT_THROW(s.client->send(DisplayMessage::sessionStopped()), DisplayTransportError);
        if (c.hostHangsUp) {
            EXPECT_TRUE(s.ipad->waitForDisconnected(1, patience));
        }
        // The record, read once the end has gone all the way to the iPad: the other loops
        // have met the closed channels by now, and none of them may have changed it.
        EXPECT_EQ(s.client->peerDisconnected(), c.peerDisconnected);
        EXPECT_EQ(s.client->peerInitiatedClose(), c.peerInitiatedClose);
        EXPECT_EQ(s.client->receivedSessionStop(), c.receivedStop);
        if (c.failure) {
            EXPECT_EQ(transportFailure(*s.client), *c.failure);
        } else {
            EXPECT_FALSE(s.client->sessionFailure().has_value());
        }
        // A callback installed late still hears of a peer loss, at once.
        const int calls = c.peerDisconnected ? 1 : 0;
        const auto late = std::make_shared<std::atomic<int>>(0);
        s.client->setOnPeerDisconnected([late] { ++*late; });
        EXPECT_EQ(late->load(), calls);
        // Once the client is gone no loop or timer can reach it any more: a second cause would
        // have called one of the two callbacks by then.
        std::weak_ptr<DualChannelClient> weak = s.client;
        s.client.reset();
        ASSERT_TRUE(eventually([&] { return weak.expired(); }, patience));
        EXPECT_EQ(s.peerDisconnectedCalls.load(), calls);
        EXPECT_EQ(late->load(), calls);
    }
}

TEST(DualChannelSession, AcceptsTextInputUpToItsLimit) {
    Session s;
    s.ipad->send(protocol::TextInputPacket{std::string(262144, 'a')});
    s.ipad->sendSessionStopped();
    const auto received = s.drainMessages();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1].getIf<protocol::TextInputPacket>()->text.size(), 262144u);
    EXPECT_FALSE(s.client->sessionFailure().has_value());
}

TEST(DualChannelSession, PencilFloodIsCoalescedWhileTheConsumerIsBusy) {
    Session s;
    const std::size_t flood = 1500;
    ASSERT_EQ(s.ipad->floodPencilMotion(flood, 100us, 1), flood);
    s.ipad->sendSessionStopped();
    ASSERT_TRUE(eventually([&] { return s.client->isStopped(); }, patience));
    // 64 entries wait before coalescing starts; then each sample replaces the newest one.
    EXPECT_EQ(s.client->queuedMessageCount(), 65u);
    const auto received = s.drainMessages();
    ASSERT_EQ(received.size(), 65u);
    const auto* newest = received[63].getIf<protocol::PencilInputPacket>();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->seq, flood);
    EXPECT_TRUE(isType(received[64], protocol::MessageType::sessionStopped));
}

// The client on a raw pair of sockets, for what a well-behaved iPad never does.
struct RawPeer {
    std::shared_ptr<POSIXSocket> control;
    std::shared_ptr<POSIXSocket> video;
    std::shared_ptr<DualChannelClient> client;

    explicit RawPeer(DualChannelClient::Timing timing = relaxedTiming(),
                     const platform::Clock& clock = platform::Clock::system()) {
        auto [controlListener, controlPort] = POSIXSocket::listenLoopback(0, 8);
        auto [videoListener, videoPort] = POSIXSocket::listenLoopback(0, 8);
        client = DualChannelClient::connectLoopback(controlPort, videoPort, 2, timing, clock);
        control = controlListener->acceptConnection();
        video = videoListener->acceptConnection();
    }
};

TEST(DualChannelSession, StaleMessageEndsTheSessionInsteadOfBeingDelivered) {
    platform::FakeClock& clock = testing::lastingFakeClock();
    auto timing = relaxedTiming();
    timing.inboxMaxAge = 150ms;
    RawPeer peer(timing, clock);
    const auto calls = std::make_shared<std::atomic<int>>(0);
    peer.client->setOnPeerDisconnected([calls] { ++*calls; });
    for (std::uint64_t seq = 1; seq <= 4; ++seq) {
        peer.control->sendAll(protocol::encodeMessage(protocol::PingPacket{seq, 0}));
    }
    ASSERT_TRUE(eventually([&] { return peer.client->queuedMessageCount() == 4; }, patience));
    clock.advance(300ms);
    EXPECT_TRUE(drainMessagesOf(*peer.client).empty());
    EXPECT_EQ(transportFailure(*peer.client),
              DisplayTransportError::receiveFailed(toMacErrno(ETIMEDOUT)));
    EXPECT_EQ(calls->load(), 1);
}

TEST(DualChannelSession, SimulatedIPadWaitsForItsBacklogInsteadOfOverrunningItsWriter) {
    simipad::SimIPadOptions options;
    options.timing.writerTimeout = patience;
    SimIPad ipad(options);
    auto control = POSIXSocket::connectTCPLoopback(ipad.controlPort());
    auto video = POSIXSocket::connectTCPLoopback(ipad.videoPort());
    ASSERT_TRUE(ipad.waitForConnected(1, patience));
    // Far more than the socket buffers and the writer's 2 MiB hold, most of it sent while the
    // host does not read yet.
    const std::size_t count = 1500;
    const std::string text(16384, 't');
    auto reader = std::async(std::launch::async, [&] {
        // Reading starts only once the iPad has to wait for its backlog.
        EXPECT_TRUE(eventually(
            [&] {
                const auto backlog = ipad.server().controlBacklog();
                return backlog.writes >= SimIPad::maxBacklogWrites ||
                       backlog.bytes >= SimIPad::maxBacklogBytes;
            },
            patience));
        protocol::WireFrameDecoder decoder(DualChannelClient::controlPayloadLimit);
        std::size_t texts = 0;
        while (texts < count) {
            decoder.appendBytes(control->receiveChunk(65536));
            while (auto frame = decoder.nextFrame()) {
                texts += frame->type == protocol::MessageType::textInput ? 1 : 0;
            }
        }
        return texts;
    });
    for (std::size_t i = 0; i < count; ++i) {
        ipad.send(protocol::TextInputPacket{text});
    }
    EXPECT_EQ(reader.get(), count);
}

// Pencil input is read on the control channel; a busy video channel must not hold it up.
TEST(DualChannelSession, ControlReadLoopRunsAboveTheVideoLoops) {
    RawPeer peer;
    const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const char* names[] = {"slatewick.ctlrd", "slatewick.vidrd", "slatewick.vidwr"};
    ASSERT_TRUE(eventually(
        [&] {
            return std::all_of(std::begin(names), std::end(names),
                               [](const char* name) { return !niceOfThreadsNamed(name).empty(); });
        },
        patience));
    for (const int nice : niceOfThreadsNamed("slatewick.ctlrd")) {
        EXPECT_EQ(nice, mainNice);
    }
    for (const char* video : {"slatewick.vidrd", "slatewick.vidwr"}) {
        for (const int nice : niceOfThreadsNamed(video)) {
            EXPECT_GT(nice, mainNice) << video;
        }
    }
}

TEST(DualChannelSession, PeerVanishingMidFrameEndsTheSessionCleanly) {
    RawPeer peer;
    auto frame = protocol::encodeMessage(protocol::PingPacket{1, 2});
    frame.resize(frame.size() - 5);
    peer.control->sendAll(frame);
    peer.control->close();
    peer.video->close();
    ASSERT_TRUE(eventually([&] { return peer.client->isStopped(); }, patience));
    EXPECT_TRUE(peer.client->peerDisconnected());
    EXPECT_FALSE(peer.client->sessionFailure().has_value());
    EXPECT_EQ(peer.client->queuedMessageCount(), 0u);
}

TEST(DualChannelSession, UndecodableFrameEndsTheSessionWithTheProtocolError) {
    RawPeer peer;
    protocol::Bytes frame = protocol::encodeMessage(protocol::PingPacket{1, 2});
    frame.resize(frame.size() - 1); // ping needs 16 payload bytes
    frame[6] = 15;
    peer.control->sendAll(frame);
    ASSERT_TRUE(eventually([&] { return peer.client->isStopped(); }, patience));
    const auto failure = peer.client->sessionFailure();
    ASSERT_TRUE(failure.has_value());
    ASSERT_TRUE(std::holds_alternative<protocol::DisplayProtocolError>(*failure));
    EXPECT_EQ(std::get<protocol::DisplayProtocolError>(*failure),
              protocol::DisplayProtocolError::truncatedFrame());
}

TEST(DualChannelSession, RefusedVideoPortClosesTheOpenedControlChannel) {
    testing::TempDir dir;
    fakeusbmuxd::FakeUSBMuxd daemon{dir.file("usbmuxd")};
    SimIPad ipad;
    ipad.registerWith(daemon, deviceID);
    daemon.refusePort(deviceID, DisplayTransportPorts::video, 3);
    USBMuxClient usbmux{daemon.socketPath()};
    try {
        DualChannelClient::connectOverUSB(usbmux, deviceID, DisplayTransportPorts::control,
                                          DisplayTransportPorts::video, 2,
                                          protocol::WorkspaceConfigSyncPacket{workspaceJSON});
        ADD_FAILURE() << "connected";
    } catch (const DisplayTransportError& error) {
        EXPECT_EQ(error,
                  DisplayTransportError::usbmuxdConnectRefused(DisplayTransportPorts::video, 3));
    }
    EXPECT_TRUE(ipad.waitForConnected(1, patience));
    EXPECT_TRUE(ipad.waitForDisconnected(1, patience));
}

TEST(DualChannelSession, WriterThatFailedBeforeConstructionFinishesTheClientAtOnce) {
    auto [controlListener, controlPort] = POSIXSocket::listenLoopback(0, 8);
    auto [videoListener, videoPort] = POSIXSocket::listenLoopback(0, 8);
    auto control = POSIXSocket::connectTCPLoopback(controlPort);
    auto video = POSIXSocket::connectTCPLoopback(videoPort);
    auto writer = ControlWriter::create(control, 2s);
    EXPECT_THROW(writer->sendMessage(protocol::TextInputPacket{std::string(3 << 20, 'a')}),
                 DisplayTransportError);
    auto client = DualChannelClient::create(control, video, 2, writer, relaxedTiming());
    EXPECT_TRUE(client->isStopped());
    EXPECT_TRUE(client->peerDisconnected());
    EXPECT_EQ(transportFailure(*client), DisplayTransportError::sendFailed(toMacErrno(ENOBUFS)));
    std::atomic<int> calls{0};
    client->setOnPeerDisconnected([&] { ++calls; });
    EXPECT_EQ(calls.load(), 1);
}

// The next whole video frame the peer receives.
protocol::VideoFramePacket receiveVideoFrame(POSIXSocket& video) {
    protocol::WireFrameDecoder decoder(protocol::DisplayProtocolConstants::maxPayloadSize);
    for (;;) {
        if (auto frame = decoder.nextFrame()) {
            return std::get<protocol::VideoFramePacket>(protocol::decodeMessage(*frame).payload());
        }
        decoder.appendBytes(video.receiveChunk(65536));
    }
}

TEST(DualChannelSession, UnencodableVideoFrameIsDroppedAloneAndAsksForAKeyFrame) {
    struct Case {
        const char* name;
        std::function<void(protocol::VideoFramePacket&)> spoil;
    };
    const std::vector<Case> cases = {
        {"non-finite viewport",
         [](auto& p) {
             p.viewportX = std::numeric_limits<float>::quiet_NaN();
         }},
        {"infinite viewport",
         [](auto& p) {
             p.viewportHeight = std::numeric_limits<float>::infinity();
         }},
        {"payload over the frame limit",
         [](auto& p) {
             p.payload.assign(protocol::DisplayProtocolConstants::maxPayloadSize, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto timing = relaxedTiming();
        // Were the frame to end the video channel, the session would end at once and the
        // read below fail instead of waiting.
        timing.videoEndGrace = 0ms;
        RawPeer peer(timing);
        const auto drops = std::make_shared<std::vector<bool>>();
        const auto dropsLock = std::make_shared<std::mutex>();
        peer.client->setOnVideoPacketDropped([drops, dropsLock](bool isKey) {
            std::lock_guard guard(*dropsLock);
            drops->push_back(isKey);
        });
        auto spoiled = videoFrame(1, true);
        c.spoil(spoiled);
        EXPECT_FALSE(peer.client->sendVideoFrame(std::move(spoiled)));
        EXPECT_FALSE(peer.client->sendVideoFrame(videoFrame(2, false)));

        std::optional<protocol::VideoFramePacket> received;
        ASSERT_NO_THROW(received = receiveVideoFrame(*peer.video)) << "the video channel ended";
        EXPECT_EQ(received->frameSeq, 2u);
        EXPECT_FALSE(peer.client->isStopped());
        EXPECT_EQ(peer.client->unencodableVideoFrames(), 1u);
        EXPECT_EQ(peer.client->droppedVideoFrames(), 0u);
        {
            // Reported before the next frame went out; false asks for a key frame.
            std::lock_guard guard(*dropsLock);
            EXPECT_EQ(*drops, std::vector<bool>{false});
        }
        peer.client->stop();
        EXPECT_FALSE(peer.client->peerInitiatedClose());
        EXPECT_FALSE(peer.client->sessionFailure().has_value());
    }
}

TEST(DualChannelSession, SlowPeerDisconnectedHandlerHoldsUpNoOtherSessionsDeadline) {
    struct Handler {
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> entered{false};
        std::atomic<bool> left{false};
    };
    const auto handler = std::make_shared<Handler>();
    // One session ends because its video channel closed first, and its handler then blocks.
    auto timing = relaxedTiming();
    timing.videoEndGrace = 1ms;
    RawPeer first(timing);
    first.client->setOnPeerDisconnected([handler] {
        handler->entered = true;
        handler->released.wait();
        handler->left = true;
    });
    first.video->close();
    ASSERT_TRUE(eventually([&] { return handler->entered.load(); }, patience));

    // Meanwhile another connection's writer is closed with a write stuck behind a peer that
    // does not read: only the forced close, due after the drain delay, can end that write.
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    auto local = std::make_shared<POSIXSocket>(fds[0]);
    auto silent = std::make_shared<POSIXSocket>(fds[1]);
    local->setBufferSizes(4096, 4096);
    auto writer = ControlWriter::create(local, patience, platform::Clock::system(), 1ms);
    writer->sendMessage(protocol::TextInputPacket{std::string(1 << 20, 'x')});
    writer->closeWriter(true);
    EXPECT_TRUE(eventually([&] { return writer->firstFailure().has_value(); }, patience));
    EXPECT_FALSE(handler->left.load());

    handler->release.set_value();
    EXPECT_TRUE(eventually([&] { return handler->left.load(); }, patience));
    EXPECT_TRUE(first.client->peerInitiatedClose());
    EXPECT_FALSE(first.client->sessionFailure().has_value());
}

TEST(DualChannelSession, DroppingTheClientStopsItQuietly) {
    Session s;
    s.client->send(protocol::HostStatusPacket{true});
    std::weak_ptr<DualChannelClient> weak = s.client;
    s.client.reset();
    // A receive loop may hold the client for the frame it is handling, never for longer.
    EXPECT_TRUE(eventually([&] { return weak.expired(); }, patience));
    ASSERT_TRUE(s.ipad->waitForDisconnected(1, patience));
    EXPECT_EQ(s.peerDisconnectedCalls.load(), 0);
    // The message queued before the drop still left.
    EXPECT_TRUE(s.ipad
                    ->waitForMessage(
                        [](const auto& m) {
                            return m.template getIf<protocol::HostStatusPacket>() != nullptr;
                        },
                        patience)
                    .has_value());
}

} // namespace
} // namespace slatewick::transport
