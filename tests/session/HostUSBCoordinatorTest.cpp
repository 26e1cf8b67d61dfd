// The coordinator on the manual executor's virtual clock, with every service faked and a
// simulated iPad on loopback sockets as the peer.

#include "session/HostUSBCoordinator.hpp"

#include "CoordinatorTestSupport.hpp"
#include "core/MirrorViewport.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "session/ConnectFailure.hpp"
#include "sim-ipad/SimIPad.hpp"
#include "support/XvfbServer.hpp"
#include "transport/DisplayTransportError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;
using protocol::DisplayMessage;
using protocol::MessageType;
using simipad::SimIPad;
using testing::CoordinatorRig;
using testing::RecordingStandbySocket;
using transport::DualChannelClient;
using transport::TransportConnectionState;
using transport::USBMuxDevice;

// The iPad attached by makeReady(). Its serial number is the resume serial and the model cache key
// that the expectations name.
const USBMuxDevice ipad{7, "SERIAL-7", "USB"};

// Client limits of 600 s, far beyond what a test advances, so that a session here ends by the
// coordinator's own deadlines. The grace at the end of the video stays at 1 s, short enough for a
// test to step past.
DualChannelClient::Timing patientTiming() {
    DualChannelClient::Timing timing;
    timing.videoStallTimeout = 600s;
    timing.videoEndGrace = 1s;
    timing.inboxMaxAge = 600s;
    // The client runs on the virtual clock, which tests move by many seconds at once.
    timing.writerTimeout = 600s;
    return timing;
}

// The clients run on the executor's virtual clock, and a stopped client's transport threads
// finish on their own (a draining close still writes after the test): they may read the clock
// after the fixture is gone, so every fixture's executor is kept for the whole run.
platform::ManualExecutor& keptExecutor() {
    // The vector holds pointers because the references handed out must stay valid: growing the
    // vector moves the pointers, not the executors.
    static std::vector<std::unique_ptr<platform::ManualExecutor>> kept;
    return *kept.emplace_back(std::make_unique<platform::ManualExecutor>());
}

// Fixture in which time is virtual but messages travel over real loopback sockets to a simulated
// iPad. The faked connect is where a test steps in: it waits on `gate`, throws `failure`, or
// connects to whichever iPad `sim` holds at that moment. Tests that loop over cases replace `sim`
// and the coordinator in each round. The helpers build on one another, from makeReady() through
// startConnected() and startStreaming() to startWithGeometry().
class CoordinatorTest : public ::testing::Test {
protected:
    CoordinatorTest() {
        sim = freshIPad();
        // Captures the fixture, so `gate`, `failure` and `sim` are read when a connect runs. A
        // test can therefore set them after the coordinator has been built, as long as it does so
        // before startSession().
        rig.provider = [this](transport::USBMuxClient&, std::int64_t,
                              protocol::WorkspaceConfigSyncPacket packet) {
            if (gate) {
                gate->wait();
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
            // The ports are asked of the current `sim`, which is why a test that puts in a fresh
            // iPad needs no new provider.
            auto client = DualChannelClient::connectLoopback(sim->controlPort(), sim->videoPort(),
                                                             2, patientTiming(), executor.clock());
            // Sent before the client is handed back, so the workspace document is the first
            // message the iPad gets, ahead of anything the coordinator sends.
            client->send(packet);
            // Connects run on a worker thread while the tests read the list on theirs.
            const std::lock_guard lock(clientsLock);
            clients.push_back(client);
            return client;
        };
    }
    // The coordinator goes first, so that its session ends while there is still a peer at the
    // other end of the sockets.
    ~CoordinatorTest() override {
        coordinator.reset();
        sim->stop();
    }

    void build() { coordinator = rig.build(); }

    // Introduces itself only where a test says so.
    static std::unique_ptr<SimIPad> freshIPad() {
        // An identity counts like a ping. One sent unasked would move a session from starting to
        // streaming before the test wants it to.
        simipad::SimIPadOptions options;
        options.identity.reset();
        return std::make_unique<SimIPad>(options);
    }

    // Runs due executor work until the predicate holds. Socket and worker threads are not driven
    // by the virtual clock, so results that come from them have to be waited for in this way.
    bool pump(const std::function<bool()>& predicate) {
        return testing::pumpUntil([this] { executor.runUntilIdle(); }, predicate);
    }

    // The device is attached and its standby link is open: phase ipadReady.
    void makeReady() {
        // Reports the attachment and the open standby link to the coordinator directly, in place
        // of an event from usbmuxd and an answered probe. The link handed over is the recording
        // socket, so a test can read what is sent on it.
        coordinator->recordAttachedDevice(ipad);
        coordinator->standbyLinkReady(ipad, standby);
        ASSERT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadReady);
    }

    void startConnected() {
        // A test that needs other settings or fakes first builds the coordinator itself; otherwise
        // it is built here.
        if (!coordinator) {
            build();
        }
        makeReady();
        coordinator->startSession();
        // Checks both ends: the coordinator has taken the client as its own, and the simulated
        // iPad has its connection.
        ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
        ASSERT_TRUE(sim->waitForConnected(1, 30s));
    }

    void startStreaming() {
        startConnected();
        // The first ping is what turns phase starting into streaming; a connection alone does not.
        sim->sendPing(1, 100);
        ASSERT_TRUE(
            pump([&] { return coordinator->sessionPhase.get() == SessionPhase::streaming; }));
    }

    // Streaming, with input mapped onto a display and accepted from a moment later on.
    void startWithGeometry() {
        // A fatal failure inside a helper only returns from that helper. The macro makes the
        // caller stop too, so nothing goes on without a stream.
        ASSERT_NO_FATAL_FAILURE(startStreaming());
        // The virtual clock stands still by itself, and input has to be newer than the instant
        // from which it is accepted. One step comes before the geometry is marked and one after
        // it, so that whatever the iPad sends next is later than both.
        executor.advance(1ms);
        coordinator->markGeometryReady("DISPLAY-UUID", {0, 0, 1000, 500});
        executor.advance(1ms);
    }

    std::vector<MessageType> receivedTypes() const {
        std::vector<MessageType> types;
        for (const auto& message : sim->messages()) {
            types.push_back(message.type());
        }
        return types;
    }

    // Work posted for now is waiting on the main thread (timers further out do not count).
    bool dueNow() const {
        // No delay at all means an empty queue, zero means work that is due, more than zero a
        // timer still running. This shows that a socket thread has posted something without
        // running it.
        const auto next = executor.nextDelay();
        return next && next->count() == 0;
    }

    // Every message the iPad sent before has been handled once this returns.
    void barrier() {
        // Messages are handled in the order they were sent, so once the encoder has this request,
        // the ones before it are done. The counter holds the requests expected so far in the whole
        // test: one that sends a key frame request of its own has to raise keyframeBarriers too,
        // or the wait would end a message early.
        sim->send(DisplayMessage::requestKeyframe());
        const int expected = ++keyframeBarriers;
        ASSERT_TRUE(pump([&] { return rig.encoder->keyframeRequests.load() >= expected; }));
    }

    bool simReceived(MessageType type) {
        // The 30 s are real time: the simulated iPad receives on its own threads, and nothing
        // moves the virtual clock during the wait.
        return sim
            ->waitForMessage([type](const DisplayMessage& m) { return m.type() == type; }, 30s)
            .has_value();
    }

    platform::ManualExecutor& executor = keptExecutor();
    CoordinatorRig rig{executor, executor.clock()};
    std::unique_ptr<SimIPad> sim;
    std::shared_ptr<RecordingStandbySocket> standby = std::make_shared<RecordingStandbySocket>();
    // Null lets a connect run straight through. A shared future, because two connects of one test
    // may wait for the same release.
    std::shared_ptr<std::shared_future<void>> gate;
    std::exception_ptr failure;
    std::mutex clientsLock;
    // Clients in the order their connects finished. Keeping them here lets a test ask a client
    // that the coordinator has already let go whether it was stopped.
    std::vector<std::shared_ptr<DualChannelClient>> clients;
    std::shared_ptr<HostUSBCoordinator> coordinator;
    int keyframeBarriers = 0;
};

TEST_F(CoordinatorTest, HandshakeReachesTheIPadInOrderAndResendsAWorkspaceChangedMeanwhile) {
    for (const bool changedDuringConnect : {false, true}) {
        SCOPED_TRACE(changedDuringConnect);
        sim = freshIPad();
        build();
        makeReady();
        std::promise<void> release;
        // Holds the connect open, so that the changed settings fall between the making of the
        // document the connect carries and the adoption of its client.
        gate = std::make_shared<std::shared_future<void>>(release.get_future().share());
        coordinator->startSession();
        EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::starting);
        EXPECT_EQ(coordinator->connectionState.get(), TransportConnectionState::connecting);
        EXPECT_EQ(coordinator->statusNote.get(), "Connecting to iPad #7 over USB-C…");
        if (changedDuringConnect) {
            auto changed = coordinator->settings.get();
            changed.workspaceConfig.showPerformanceOverlay =
                !changed.workspaceConfig.showPerformanceOverlay;
            coordinator->settings.set(changed);
        }
        release.set_value();
        ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
        // The first rebuild follows the handshake and tells the iPad what it mirrors.
        const std::size_t expected = changedDuringConnect ? 6 : 5;
        ASSERT_TRUE(pump([&] { return sim->messages().size() >= expected; }));

        // What the iPad has to receive, in this order: the document sent by the connect, the
        // host's status and settings, then from the first rebuild the active application and the
        // viewport.
        std::vector<MessageType> order{MessageType::workspaceConfigSync, MessageType::hostStatus,
                                       MessageType::settingsSync};
        // The document sent by the connect was made before the change. Without a second one the
        // iPad would keep showing the old workspace.
        if (changedDuringConnect) {
            order.push_back(MessageType::workspaceConfigSync);
        }
        order.push_back(MessageType::activeApp);
        order.push_back(MessageType::viewportCommand);
        EXPECT_EQ(receivedTypes(), order);
        // A copy to index into: entry 1 is the host status and entry 2 the settings, as the order
        // just checked says. The viewport is last, so the active application is next to last.
        const auto messages = sim->messages();
        EXPECT_TRUE(messages[1].getIf<protocol::HostStatusPacket>()->inputInjectionReady);
        EXPECT_EQ(*messages[2].getIf<protocol::SettingsSyncPacket>(),
                  coordinator->settings.get().makeSettingsSyncPacket());
        EXPECT_EQ(
            messages[messages.size() - 2].getIf<protocol::ActiveAppPacket>()->bundleIdentifier,
            "com.example.paint");
        // Entry 3 is the repeated document and entry 0 the one from the connect. Whichever the
        // iPad got last has to match the settings as they are now.
        const auto* last =
            messages[changedDuringConnect ? 3 : 0].getIf<protocol::WorkspaceConfigSyncPacket>();
        EXPECT_EQ(last->configJSON, coordinator->currentClientWorkspaceConfig().encode());

        // Being connected is not yet streaming: no ping has come, so the phase stays at starting
        // while the connection state has moved on.
        EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::starting);
        EXPECT_EQ(coordinator->connectionState.get(), TransportConnectionState::connected);
        EXPECT_EQ(coordinator->statusNote.get(), "Connected to iPad #7 over USB-C");
        EXPECT_FALSE(coordinator->hasStandbyLink());
        EXPECT_FALSE(coordinator->hasConnectAttempt());
        // The capture fake has been asked to start but has not completed, so the first rebuild is
        // still under way.
        EXPECT_TRUE(coordinator->isReconfiguringPipeline.get());
        coordinator->shutdown();
        coordinator.reset();
        sim->stop();
        gate.reset();
    }
}

TEST_F(CoordinatorTest, InputPermissionLostDuringTheConnectIsToldInHostStatus) {
    build();
    makeReady();
    std::promise<void> release;
    gate = std::make_shared<std::shared_future<void>>(release.get_future().share());
    coordinator->startSession();
    // Withdrawn while the connect waits at the gate. The host status has to be made from the flag
    // as it is when the client arrives, not as it was at the start of the session.
    coordinator->hasAccessibilityPermission.set(false);
    release.set_value();
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
    const auto status = sim->waitForMessage(
        [](const DisplayMessage& m) { return m.type() == MessageType::hostStatus; }, 30s);
    ASSERT_TRUE(status);
    EXPECT_FALSE(status->getIf<protocol::HostStatusPacket>()->inputInjectionReady);
}

TEST_F(CoordinatorTest, FirstPingStreamsAndTheWatchdogCountsFromTheLastReceive) {
    startStreaming();
    EXPECT_TRUE(simReceived(MessageType::pong));
    // The standby probe count before the end; the timeout must add exactly one to it.
    const auto resumes = coordinator->standbyProbeCount();

    // Every frame from the iPad moves the deadline: one at 11 s keeps the session to 23 s.
    executor.advance(11s);
    sim->sendPing(2, 200);
    // Waits until the client has noted the ping at the current virtual time. Moving the clock
    // earlier would leave it open whether the ping counted at 11 s or later.
    ASSERT_TRUE(
        pump([&] { return clients.back()->lastReceivedAt() == executor.clock().continuousNow(); }));
    // The limit is 12 s after the last receive. With the ping at 11 s the session still streams at
    // 22 s and at 22.999 s, and ends at 23 s.
    executor.advance(11s);
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::streaming);
    executor.advance(999ms);
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::streaming);
    executor.advance(1ms);
    // The standby probe takes the iPad over again.
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadUSBOnly);
    EXPECT_EQ(coordinator->standbyDevice(), ipad);
    EXPECT_EQ(coordinator->sessionIssue.get(),
              (SessionIssue{SessionIssue::Code::sessionTimeout, "The iPad stopped responding"}));
    EXPECT_EQ(coordinator->statusNote.get(), "Disconnected");
    // Nobody asked for this end, so the serial number is kept and the session can come back on the
    // same iPad.
    EXPECT_EQ(coordinator->resumeSerial(), "SERIAL-7");
    EXPECT_EQ(coordinator->standbyProbeCount(), resumes + 1);
}

TEST_F(CoordinatorTest, WithoutAPingTheSessionEndsAfterFifteenSeconds) {
    // The sockets are connected, but the simulated iPad is not told to ping, so the startup
    // deadline keeps running.
    startConnected();
    executor.advance(14999ms);
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::starting);
    executor.advance(1ms);
    EXPECT_EQ(coordinator->sessionIssue.get(), SessionIssue::decodeTimedOut());
    EXPECT_EQ(coordinator->statusNote.get(), SessionIssue::decodeTimedOut().detail);
    EXPECT_EQ(coordinator->activeClient(), nullptr);
    // The connection itself still works at this point, so the iPad can be told that the session is
    // over.
    EXPECT_TRUE(simReceived(MessageType::sessionStopped));
}

TEST_F(CoordinatorTest, AnIdentityWithoutAScreenSizeCountsAsTheFirstPing) {
    startConnected();
    // Without width and height the packet gives no screen size, but it still names the model for
    // the cache and still proves that the iPad is answering.
    sim->send(protocol::DeviceIdentityPacket{"iPad14,5", std::nullopt, std::nullopt});
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::streaming; }));
    EXPECT_EQ(coordinator->cachedModelIdentifier(ipad.serialNumber), "iPad14,5");
}

// One way for the iPad to end a session. `streaming` says whether the first ping comes before the
// end. `resumeSerial` is what has to be left for an automatic resume, and is empty where none may
// follow.
struct PeerEndCase {
    const char* name;
    bool streaming;
    std::function<void(SimIPad&)> end;
    std::string note;
    std::optional<SessionIssue> issue;
    std::optional<std::string> resumeSerial;
};

TEST_F(CoordinatorTest, EachWayThePeerEndsASessionEndsItOnce) {
    // Of these ends, the one that looks like a lost cable keeps the serial: the control channel
    // closing while streaming. Closing during startup is raised as an issue instead, and an end
    // announced by the iPad is neither an issue nor a reason to resume.
    const std::vector<PeerEndCase> cases{
        {"sessionStopped", true, [](SimIPad& s) { s.sendSessionStopped(); }, "Disconnected by iPad",
         std::nullopt, std::nullopt},
        {"control closed while streaming", true, [](SimIPad& s) { s.closeControl(); },
         "Disconnected", std::nullopt, "SERIAL-7"},
        {"control closed while starting", false, [](SimIPad& s) { s.closeControl(); },
         "Disconnected",
         SessionIssue{SessionIssue::Code::genericError, "USB disconnected during session startup"},
         std::nullopt},
        // The iPad's side closed on purpose: nothing resumes.
        {"video closed first", true, [](SimIPad& s) { s.closeVideoFirst(); }, "Disconnected",
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim = freshIPad();
        build();
        if (c.streaming) {
            startStreaming();
        } else {
            startConnected();
        }
        // Taken before the end, to compare with after all its reports have come in.
        const auto probes = coordinator->standbyProbeCount();
        c.end(*sim);
        ASSERT_TRUE(pump([&] { return coordinator->activeClient() == nullptr; }));
        // Let every late report of the same end arrive.
        executor.advance(2s);
        // The client finishes on its own threads; waiting for it makes sure that its last report
        // has been posted before the executor is run empty.
        ASSERT_TRUE(pump([&] { return clients.back()->isStopped(); }));
        executor.runUntilIdle();
        EXPECT_EQ(coordinator->statusNote.get(), c.note);
        EXPECT_EQ(coordinator->sessionIssue.get(), c.issue);
        EXPECT_EQ(coordinator->resumeSerial(), c.resumeSerial);
        // One end can be reported more than once, by the message, by either channel and by the
        // stopping client. A second report taken for a new end would show here as a second probe.
        EXPECT_EQ(coordinator->standbyProbeCount(), probes + 1);
        coordinator.reset();
        sim->stop();
    }
}

TEST_F(CoordinatorTest, ConnectResultsThatNoLongerBelongAreDiscarded) {
    // `meanwhile` is done to the coordinator while its connect still waits at the gate;
    // `phaseAfter` is the phase once the late result has been dealt with.
    struct Case {
        const char* name;
        std::function<void(HostUSBCoordinator&)> meanwhile;
        SessionPhase phaseAfter;
    };
    // Asking for the same device again makes the first attempt stale but leaves a valid second
    // one. In the other cases no attempt is left that may use the result.
    const std::vector<Case> cases{
        {"superseded", [](HostUSBCoordinator& c) { c.connectDevice(ipad); },
         SessionPhase::starting},
        {"device vanished", [](HostUSBCoordinator& c) { c.forgetAttachedDevice(ipad.deviceID); },
         SessionPhase::starting},
        {"device changed",
         [](HostUSBCoordinator& c) {
             c.recordAttachedDevice({7, "OTHER", "USB"});
         },
         SessionPhase::starting},
        {"suspended",
         [](HostUSBCoordinator& c) {
             c.setSuspended(HostUSBCoordinator::SuspensionReason::sleep, true);
         },
         SessionPhase::noIPad},
        {"shutting down", [](HostUSBCoordinator& c) { c.shutdown(); }, SessionPhase::noIPad},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build();
        makeReady();
        std::promise<void> release;
        gate = std::make_shared<std::shared_future<void>>(release.get_future().share());
        coordinator->startSession();
        // Runs between the start of the connect and its result, so the client comes back to a
        // coordinator that has moved on.
        c.meanwhile(*coordinator);
        const bool superseded = std::string(c.name) == "superseded";
        release.set_value();
        // The superseding attempt connects as well, so that case brings two clients and the others
        // one.
        const std::size_t results = superseded ? 2 : 1;
        ASSERT_TRUE(pump([&] {
            const std::lock_guard lock(clientsLock);
            // The provider records a client before its result reaches the coordinator, so the
            // number of clients alone proves nothing. An empty due queue and a stopped first
            // client show that the stale result was really handled.
            return clients.size() >= results && !dueNow() && clients.front()->isStopped() &&
                   (!superseded || coordinator->activeClient() != nullptr);
        }));
        const std::lock_guard lock(clientsLock);
        EXPECT_TRUE(clients.front()->isStopped());
        if (superseded) {
            // The newer attempt is unaffected by the stale result and keeps its own client.
            EXPECT_EQ(coordinator->activeClient(), clients.back());
        } else {
            EXPECT_EQ(coordinator->activeClient(), nullptr);
            EXPECT_FALSE(coordinator->isReconfiguringPipeline.get());
        }
        EXPECT_EQ(coordinator->sessionPhase.get(), c.phaseAfter);
        // A result stale only because the device changed leaves the attempt for the detach
        // handling or the startup deadline to end.
        EXPECT_EQ(coordinator->hasConnectAttempt(),
                  c.phaseAfter == SessionPhase::starting && !superseded);
        // Ends this round's coordinator and empties the list, so that `results` again counts from
        // zero in the next case. The lock taken above is held until the round is over.
        coordinator.reset();
        gate.reset();
        clients.clear();
    }
}

TEST(ConnectFailureTest, EachTransportErrorGivesItsIssue) {
    using transport::DisplayTransportError;
    using Code = SessionIssue::Code;
    struct Case {
        std::exception_ptr error;
        Code code;
        std::string text;
    };
    // The port inside a refusal decides the code: 24361 is the video port, 24360 the control port,
    // and a port that is neither, such as 5000, counts as control but is worded as a plain USB
    // port.
    const std::vector<Case> cases{
        {std::make_exception_ptr(DisplayTransportError::connectFailed(2)), Code::usbmuxUnavailable,
         "Cannot reach the usbmuxd service (errno 2). usbmuxd is not running: install the usbmuxd "
         "package (it starts by itself when an iPad is plugged in), or start it with: sudo "
         "systemctl start usbmuxd"},
        {std::make_exception_ptr(DisplayTransportError::usbmuxdError("bad reply")),
         Code::usbmuxUnavailable, "usbmuxd error: bad reply"},
        {std::make_exception_ptr(DisplayTransportError::usbmuxdConnectRefused(24361, 3)),
         Code::videoRefused,
         "iPad #7 video port 24361 refused (code 3) — open Slatewick Nova on iPad"},
        {std::make_exception_ptr(DisplayTransportError::usbmuxdConnectRefused(24360, 3)),
         Code::controlRefused,
         "iPad #7 control port 24360 refused (code 3) — open Slatewick Nova on iPad"},
        {std::make_exception_ptr(DisplayTransportError::usbmuxdConnectRefused(5000, 1)),
         Code::controlRefused,
         "iPad #7 USB port 5000 refused (code 1) — open Slatewick Nova on iPad"},
        // The attempted device is named, not the number inside the error.
        {std::make_exception_ptr(DisplayTransportError::usbmuxdDeviceNotFound(99, 2)),
         Code::genericError, "iPad #7 disconnected during connect (code 2) — check USB-C cable"},
        {std::make_exception_ptr(DisplayTransportError::usbmuxdConnectFailed(24360, 6)),
         Code::genericError, "usbmuxd connect to port 24360 failed (code 6)"},
        {std::make_exception_ptr(DisplayTransportError::disconnected()), Code::genericError,
         "USB transport error: " + DisplayTransportError::disconnected().errorDescription()},
        {std::make_exception_ptr(std::runtime_error("cannot encode")), Code::genericError,
         "USB connect failed: cannot encode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // 7 is the id of the device that was tried; it is the number the texts name, even where
        // the error carries another one.
        EXPECT_EQ(connectFailureIssue(c.error, 7), (SessionIssue{c.code, c.text}));
    }
}

// Each way usbmuxd's socket can be out of reach says what to do; the device event stream
// failing the same way reads the same, and any other failure of it keeps its own words.
TEST(ConnectFailureTest, AnUnreachableUsbmuxdSaysWhatToDo) {
    using transport::DisplayTransportError;
    // Each number gets its own advice: 61 that the service is not running, 13 that this user may
    // not open the socket, 60 the general hint. The text must be the same whether it is asked for
    // directly, through the event stream or through a connect.
    const std::vector<std::pair<std::int32_t, std::string>> cases{
        {61, "Cannot reach the usbmuxd service (errno 61). usbmuxd is not running: plug the iPad "
             "in, or start it with: sudo systemctl start usbmuxd"},
        {13, "Cannot reach the usbmuxd service (errno 13). This user may not open usbmuxd's "
             "socket: check its permissions."},
        {60, "Cannot reach the usbmuxd service (errno 60). Check that the usbmuxd package is "
             "installed and its service runs (sudo systemctl start usbmuxd)."},
    };
    for (const auto& [errnoValue, text] : cases) {
        SCOPED_TRACE(errnoValue);
        EXPECT_EQ(usbmuxdUnreachableText(errnoValue), text);
        const auto error =
            std::make_exception_ptr(DisplayTransportError::connectFailed(errnoValue));
        EXPECT_EQ(deviceStreamFailureIssue(error),
                  (SessionIssue{SessionIssue::Code::usbmuxUnavailable, text}));
        EXPECT_EQ(connectFailureIssue(error, 7).detail, text);
    }
    // Here the socket was reached and the request turned down, so starting the service would be no
    // help; the error's own words are kept under the same code.
    const auto rejected = DisplayTransportError::usbmuxdError("Listen request rejected");
    EXPECT_EQ(deviceStreamFailureIssue(std::make_exception_ptr(rejected)),
              (SessionIssue{SessionIssue::Code::usbmuxUnavailable, rejected.what()}));
}

TEST_F(CoordinatorTest, AFailedConnectShowsItsIssueAndEndsTheSession) {
    // Rethrown inside the provider, so the failure reaches the coordinator by the same way as one
    // of a real connect.
    failure =
        std::make_exception_ptr(transport::DisplayTransportError::usbmuxdConnectRefused(24361, 3));
    build();
    makeReady();
    coordinator->startSession();
    ASSERT_TRUE(pump([&] { return coordinator->sessionIssue.get().has_value(); }));
    const SessionIssue expected{
        SessionIssue::Code::videoRefused,
        "iPad #7 video port 24361 refused (code 3) — open Slatewick Nova on iPad"};
    EXPECT_EQ(coordinator->sessionIssue.get(), expected);
    EXPECT_EQ(coordinator->statusNote.get(), expected.detail);
    // The iPad is still attached, so the phase falls back to ipadUSBOnly and not to noIPad.
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadUSBOnly);
    EXPECT_EQ(coordinator->connectionState.get(), TransportConnectionState::disconnected);
    EXPECT_FALSE(coordinator->isSessionRequested());
}

TEST_F(CoordinatorTest, SuspensionEndsTheSessionAndOnlyTheLastResumeStartsOver) {
    startStreaming();
    // Counts the display refreshes so far; the one expected on resuming must come only after the
    // last reason is gone.
    const auto refreshes = rig.displays.refreshCount;
    using Reason = HostUSBCoordinator::SuspensionReason;
    coordinator->setSuspended(Reason::locked, true);
    EXPECT_TRUE(simReceived(MessageType::sessionStopped));
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::noIPad);
    EXPECT_EQ(coordinator->statusNote.get(), "Suspended");
    // Being suspended is not a wish to stop, so the serial is kept although the attached devices
    // are forgotten.
    EXPECT_EQ(coordinator->resumeSerial(), "SERIAL-7");
    EXPECT_TRUE(coordinator->attachedDevices.get().empty());
    const auto probes = coordinator->standbyProbeCount();
    // The second reason is added before the first is taken away, so there is always at least one.
    // Nothing may be probed or refreshed until both are gone.
    coordinator->setSuspended(Reason::sleep, true);
    coordinator->setSuspended(Reason::locked, false);
    EXPECT_EQ(coordinator->standbyProbeCount(), probes);
    EXPECT_EQ(rig.displays.refreshCount, refreshes);
    EXPECT_TRUE(coordinator->isSuspended());

    // Messages and reports while suspended change nothing.
    coordinator->recordAttachedDevice(ipad);
    // A device reported while suspended is not recorded; the event stream opened on resuming
    // announces it anew.
    EXPECT_TRUE(coordinator->attachedDevices.get().empty());

    EXPECT_FALSE(coordinator->isWatchingDevices());
    EXPECT_FALSE(coordinator->hasPermissionCheck());
    const auto streams = rig.deviceEvents.openCount();
    coordinator->setSuspended(Reason::sleep, false);
    EXPECT_FALSE(coordinator->isSuspended());
    // The permissions may have changed in the meantime, so the old flags do not count until a new
    // check has confirmed them.
    EXPECT_TRUE(coordinator->isRevalidating());
    EXPECT_EQ(rig.displays.refreshCount, refreshes + 1);
    EXPECT_TRUE(coordinator->hasPermissionCheck());
    EXPECT_TRUE(coordinator->isWatchingDevices());
    EXPECT_EQ(rig.deviceEvents.openCount(), streams + 1);

    // The iPad comes back: the session resumes by itself once the permissions are confirmed.
    coordinator->recordAttachedDevice(ipad);
    coordinator->standbyLinkReady(ipad, standby);
    // The iPad is ready and its serial is the one to resume, yet the session still waits for the
    // permissions.
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadReady);
    // Hands over the result of a check directly, which ends the revalidation and lets the waiting
    // session start inside this call.
    coordinator->applyPermissionStatus(rig.permissions);
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::starting);
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
}

TEST_F(CoordinatorTest, ACaptureInterruptedJustBeforeSleepResumesAfterWake) {
    using Reason = HostUSBCoordinator::SuspensionReason;
    // A capture that breaks less than 5 s before the sleep is taken as a part of it: at 4900 ms
    // the session is marked to resume, at 5000 ms no longer.
    for (const auto& [delay, resumes] : {std::pair{4900ms, true}, std::pair{5000ms, false}}) {
        SCOPED_TRACE(delay.count());
        sim = freshIPad();
        build();
        startStreaming();
        // False says that the stop was not asked for on the desktop, so it is raised as a failure.
        coordinator->handleCaptureStopped(pipeline::CaptureStopError{false, "display asleep"});
        EXPECT_EQ(coordinator->sessionIssue.get(),
                  (SessionIssue{SessionIssue::Code::captureFailed,
                                "Stopped (Screen capture ended: display asleep)"}));
        // A failed capture alone sets nothing to resume; the sleep that follows soon after does.
        EXPECT_EQ(coordinator->resumeSerial(), std::nullopt);
        executor.advance(delay);
        coordinator->setSuspended(Reason::sleep, true);
        EXPECT_EQ(coordinator->resumeSerial(),
                  resumes ? std::optional<std::string>("SERIAL-7") : std::nullopt);
        coordinator.reset();
        sim->stop();
    }
}

TEST_F(CoordinatorTest, ACaptureStopCarriesItsOwnTextEvenWithoutAnError) {
    struct Case {
        std::optional<pipeline::CaptureStopError> error;
        std::string note;
        bool issue;
    };
    // No error at all still gives a full sentence and an issue. With true the sharing was ended on
    // the desktop: a fixed text goes into the note, the error's own word is not shown, and no
    // issue is raised.
    const std::vector<Case> cases{
        {std::nullopt, "Stopped (Screen capture ended: no reason given by the system)", true},
        {pipeline::CaptureStopError{true, "user"}, "Stopped (Screen sharing ended by the desktop)",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        sim = freshIPad();
        build();
        startStreaming();
        coordinator->handleCaptureStopped(c.error);
        EXPECT_EQ(coordinator->statusNote.get(), c.note);
        EXPECT_EQ(coordinator->sessionIssue.get().has_value(), c.issue);
        if (c.issue) {
            // An issue and the note beside it must carry the same text.
            EXPECT_EQ(coordinator->sessionIssue.get()->detail, c.note);
        }
        EXPECT_EQ(coordinator->activeClient(), nullptr);
        coordinator.reset();
        sim->stop();
    }
}

TEST_F(CoordinatorTest, InputPassesTheGateOnlyWithGeometryAndPermissions) {
    startStreaming();
    // A hover in the middle of the screen, given as fractions of width and height, so the expected
    // point follows from the display's rectangle.
    const auto sample = SimIPad::pencilSample(protocol::PencilEventType::hoverMove, 1, 0.5f, 0.5f);
    // No geometry yet: dropped silently.
    sim->send(sample);
    barrier();
    EXPECT_TRUE(rig.tablet.posted.empty());

    // The clock moves before and after the geometry is marked, so that the next sample is newer
    // than the instant from which input is accepted.
    executor.advance(1ms);
    coordinator->markGeometryReady("DISPLAY-UUID", {100, 200, 1000, 500});
    executor.advance(1ms);
    sim->send(sample);
    ASSERT_TRUE(pump([&] { return rig.tablet.posted.size() == 1; }));
    // x is 100 + 0.5 × 1000 = 600 and y is 200 + 0.5 × 500 = 450: the fraction is scaled to the
    // display and then moved to its origin.
    EXPECT_EQ(rig.tablet.posted[0].point.x, 600);
    EXPECT_EQ(rig.tablet.posted[0].point.y, 450);
    // Two samples have been sent by now, but the one refused for want of a geometry is not
    // counted.
    EXPECT_EQ(coordinator->readRawTelemetry().penPackets, 1u);

    // The geometry still holds; losing the screen recording permission is enough by itself to
    // close the gate.
    coordinator->hasScreenRecordingPermission.set(false);
    sim->send(sample);
    barrier();
    EXPECT_EQ(rig.tablet.posted.size(), 1u);
}

TEST_F(CoordinatorTest, InputThatWaitedOverASecondEndsTheSessionAndKeepsTheResumeSerial) {
    ASSERT_NO_FATAL_FAILURE(startWithGeometry());
    sim->send(SimIPad::pencilSample(protocol::PencilEventType::hoverMove, 1, 0.5f, 0.5f));
    // Held on the main thread's queue while the clock moves on.
    ASSERT_TRUE(testing::pumpUntil([] {}, [&] { return dueNow(); }));
    // Moves the clock without running the executor, so the sample stays in the queue and is 1001
    // ms old when it is finally handled, just over the limit of one second.
    executor.clock().advance(1001ms);
    executor.runUntilIdle();
    EXPECT_EQ(coordinator->statusNote.get(), "Input expired");
    EXPECT_EQ(coordinator->resumeSerial(), "SERIAL-7");
    // The late sample is not applied: a stroke a second behind the hand would land where the user
    // no longer expects it.
    EXPECT_TRUE(rig.tablet.posted.empty());
    EXPECT_TRUE(simReceived(MessageType::sessionStopped));
}

TEST_F(CoordinatorTest, ALongTextDoesNotHoldUpTheMessagesBehindIt) {
    ASSERT_NO_FATAL_FAILURE(startWithGeometry());

    std::mutex lock;
    std::condition_variable changed;
    bool released = false;
    // The keyboard fake calls this before each piece of text it types. The wait ends after 30 s at
    // the latest, so a failing test does not hang here.
    rig.keyboard.beforeSlice = [&] {
        std::unique_lock guard(lock);
        changed.wait_for(guard, 30s, [&] { return released; });
    };
    sim->send(protocol::TextInputPacket{"first "});
    sim->send(SimIPad::pencilSample(protocol::PencilEventType::hoverMove, 1, 0.5f, 0.5f));
    sim->send(protocol::TextInputPacket{"second"});
    // The pencil sample gets through while the first text is still being typed.
    ASSERT_TRUE(pump([&] { return rig.tablet.posted.size() == 1; }));
    // The first text is still held before its first character, so the sample really went past it
    // and did not merely follow a quick one.
    EXPECT_EQ(rig.keyboard.typed(), "");
    {
        const std::lock_guard guard(lock);
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(pump([&] { return rig.keyboard.typed() == "first second"; }));
    // The hook refers to the mutex and the flag of this test. The coordinator, and with it the
    // queue that types, has to be gone before they are.
    coordinator.reset();
}

TEST_F(CoordinatorTest, TheRestOfATextIsDroppedWhenTheSessionEnds) {
    ASSERT_NO_FATAL_FAILURE(startWithGeometry());
    std::promise<void> proceed;
    // Shared, so that the hook can wait on it from the thread that types while the test keeps the
    // promise.
    auto proceedFuture = proceed.get_future().share();
    std::atomic<int> slices{0};
    rig.keyboard.beforeSlice = [&] {
        // The first piece goes through and types "a"; the second is held until the session has
        // ended.
        if (++slices == 2) {
            proceedFuture.wait_for(30s);
        }
    };
    sim->send(protocol::TextInputPacket{"abcdef"});
    sim->send(protocol::TextInputPacket{"ghi"});
    ASSERT_TRUE(pump([&] { return slices >= 2; }));
    // Makes sure that "ghi" has been received and queued too, so that there is a second text for
    // the end of the session to drop.
    barrier();
    coordinator->stopSession();
    // Released only after stopSession(), so the held piece has to notice by itself that its
    // session is gone.
    proceed.set_value();
    // Destroying the coordinator waits for the typing queue to be done with both texts.
    coordinator.reset();
    // Neither the piece that was waiting nor the second text comes out.
    EXPECT_EQ(rig.keyboard.typed(), "a");
}

// Holds the keyboard stream before the first character it types until released.
class FirstSliceHold {
public:
    // Takes over the injector's beforeSlice hook. The hook keeps a pointer to this object, so the
    // object must not be moved and no text may be typed through the injector once it is gone.
    explicit FirstSliceHold(input::RecordingKeyboardEventInjector& keyboard) {
        keyboard.beforeSlice = [this] {
            // reached_ is set under the lock before the wait begins, so reached() means that the
            // first character is about to be typed and has not been. Once released, later pieces
            // pass without stopping.
            std::unique_lock guard(lock_);
            reached_ = true;
            changed_.notify_all();
            // The limit of 30 s keeps a failed test from blocking the typing thread for good.
            changed_.wait_for(guard, 30s, [&] { return released_; });
        };
    }
    bool reached() const {
        const std::lock_guard guard(lock_);
        return reached_;
    }
    void release() {
        {
            // The flag changes under the same lock the waiting thread checks it with, so the
            // wake-up cannot fall between its check and its wait.
            const std::lock_guard guard(lock_);
            released_ = true;
        }
        changed_.notify_all();
    }

private:
    // Mutable because reached() is const and still has to lock.
    mutable std::mutex lock_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool released_ = false;
};

TEST_F(CoordinatorTest, KeyboardInputGoesOutInTheOrderItWasSentWhilePencilSamplesPass) {
    ASSERT_NO_FATAL_FAILURE(startWithGeometry());
    FirstSliceHold hold(rig.keyboard);
    // What the fake recorded while the session started; the expectations below are written as an
    // addition to it.
    const auto start = rig.keyboard.sequence();

    // Long enough that everything sent after it arrives while it is still waiting to be typed.
    const std::string longText(8000, 'x');
    sim->send(protocol::TextInputPacket{longText});
    // The last number is the phase, as the expected text shows: 0 for this single key, 1 and 2 for
    // the first and the last packet of key 65535.
    sim->send(protocol::ShortcutCommandPacket{36, 0, 0});
    sim->send(SimIPad::pencilSample(protocol::PencilEventType::hoverMove, 1, 0.5f, 0.5f));
    // The pan goes to the keyboard stream and has to keep its place between the keys, unlike the
    // pencil sample.
    protocol::CanvasGesturePacket pan;
    pan.kind = 0;
    pan.phase = 1;
    pan.deltaX = 5;
    sim->send(pan);
    sim->send(protocol::ShortcutCommandPacket{0xFFFF, 1, 1});
    sim->send(protocol::TextInputPacket{"yz"});
    // A pencil double tap: the general profile's eraser key.
    sim->send(protocol::PencilActionPacket{protocol::PencilActionKind::doubleTap,
                                           protocol::ActionPhase::ended, 0});
    sim->send(protocol::ShortcutCommandPacket{0xFFFF, 1, 2});
    // The pencil sample does not wait for the text.
    ASSERT_TRUE(pump([&] { return rig.tablet.posted.size() == 1 && hold.reached(); }));
    // The pencil sample has been posted while nothing at all was added to the keyboard stream.
    EXPECT_EQ(rig.keyboard.sequence(), start);
    hold.release();
    // The same order as sent. The pencil sample is missing because it goes to the tablet, and the
    // double tap shows up as key 14 between "yz" and the last key.
    const std::string expected = start + longText +
                                 "[key 36 phase 0][gesture 0][key 65535 phase 1]yz" +
                                 "[key 14 phase 0][key 65535 phase 2]";
    // Waits for the length and leaves the comparison to the next line, so a wrong order fails with
    // both texts shown and not by running out of time.
    ASSERT_TRUE(pump([&] { return rig.keyboard.sequence().size() >= expected.size(); }));
    EXPECT_EQ(rig.keyboard.sequence(), expected);
}

TEST_F(CoordinatorTest, KeysQueuedBeforeAnApplicationSwitchNeverReachTheNewApplication) {
    ASSERT_NO_FATAL_FAILURE(startWithGeometry());
    FirstSliceHold hold(rig.keyboard);
    const auto start = rig.keyboard.sequence();
    sim->send(protocol::TextInputPacket{"abc"});
    sim->send(protocol::ShortcutCommandPacket{36, 0, 0});
    // From here the first text waits right before its first character, and the key stands in the
    // queue behind it.
    ASSERT_TRUE(pump([&] { return hold.reached(); }));
    // Both packets have been handled and queued before the switch, so neither can be taken for
    // input that came after it.
    barrier();
    // Within the second that the old rule allowed: only the switch stops them.
    executor.advance(1ms);
    // Another application with another process comes to the front while the old input is still
    // held.
    rig.monitor.activate({"com.example.mail", "Mail", std::nullopt}, 5151);
    hold.release();
    // The next key has to be newer than the instant of the switch to be accepted.
    executor.advance(1ms);
    sim->send(protocol::ShortcutCommandPacket{48, 0, 0});
    ASSERT_TRUE(pump([&] { return rig.keyboard.sequence().find("[key 48") != std::string::npos; }));
    // Neither "abc" nor key 36 appears. The switch itself lets go of held keys, which is the
    // release in front, and a key sent afterwards is typed as usual.
    EXPECT_EQ(rig.keyboard.sequence(), start + "[release][key 48 phase 0]");
}

TEST_F(CoordinatorTest, TextIsTypedWhetherTheFrontmostApplicationIsKnownOrNot) {
    struct Case {
        const char* name;
        input::FrontmostAppMonitor::AppInfo app;
        std::optional<std::int32_t> pid;
    };
    // An unknown process must not be mistaken for a changed one, or the text would be dropped as
    // if the application had been switched.
    const std::vector<Case> cases{
        {"known application and process", {"com.example.paint", "Paint", std::nullopt}, 4242},
        // A window whose process the desktop does not tell.
        {"known application, no process", {"org.example.Term", "Term", std::nullopt}, {}},
        // No window manager, or a compositor that names no window: the General scenario.
        {"nothing known", {"", "General", std::nullopt}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim = freshIPad();
        // Set before build(), so the coordinator knows this application from its start.
        rig.monitor.app = c.app;
        rig.monitor.pid = c.pid;
        build();
        ASSERT_NO_FATAL_FAILURE(startWithGeometry());
        // The keyboard fake is shared by all the rounds and keeps what it typed, so each round
        // compares with the text before its own.
        const auto before = rig.keyboard.typed();
        sim->send(protocol::TextInputPacket{"hi"});
        ASSERT_TRUE(pump([&] { return rig.keyboard.typed() == before + "hi"; }));
        coordinator.reset();
        sim->stop();
    }
}

TEST_F(CoordinatorTest, SessionStoppedGoesOutBeforeTheClientIsStopped) {
    startStreaming();
    // Starts as true, so the test also fails if the hook is never called.
    bool stoppedAtHook = true;
    // Called when the message has been handed to the client, which is the moment at which the
    // client must not have been stopped yet.
    coordinator->onSessionStoppedForTesting = [&](DualChannelClient& client) {
        stoppedAtHook = client.isStopped();
    };
    coordinator->stopSession();
    EXPECT_FALSE(stoppedAtHook);
    EXPECT_TRUE(simReceived(MessageType::sessionStopped));
    EXPECT_EQ(coordinator->statusNote.get(), "Stopped");
    EXPECT_TRUE(clients.back()->isStopped());
}

TEST_F(CoordinatorTest, ShutdownTellsBothLinksOnceAndFlushesTheDeferredSave) {
    build();
    makeReady();
    coordinator->shutdown();
    {
        const std::lock_guard lock(standby->mutex);
        // The link was handed over open by makeReady(), so the farewell is the one message on it.
        ASSERT_EQ(standby->sent.size(), 1u);
        EXPECT_EQ(standby->sent[0].type(), MessageType::hostWillTerminate);
    }
    EXPECT_EQ(standby->closeCount, 1);
    EXPECT_FALSE(coordinator->hasStandbyLink());
    coordinator.reset();

    // The first socket has been closed for good, so the second half, with a running session, needs
    // another.
    standby = std::make_shared<RecordingStandbySocket>();
    build();
    startStreaming();
    auto changed = coordinator->settings.get();
    changed.autoStartSession = !changed.autoStartSession;
    // The flags ask for no rebuild, a deferred save and no sync. The shutdown comes before the
    // delay has run out, so it has to write the setting itself or the change would be lost.
    coordinator->updateSettings([&](HostSettings& s) { s = changed; }, false, true, false);
    coordinator->shutdown();
    EXPECT_EQ(rig.store.loadSettings().autoStartSession, changed.autoStartSession);
    EXPECT_TRUE(simReceived(MessageType::hostWillTerminate));
    ASSERT_TRUE(sim->waitForDisconnected(1, 30s));
    const auto types = receivedTypes();
    // hostWillTerminate takes the place of sessionStopped, so the iPad is not told of the same end
    // in two ways.
    EXPECT_EQ(std::count(types.begin(), types.end(), MessageType::sessionStopped), 0);
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::noIPad);
    EXPECT_EQ(coordinator->statusNote.get(), "Stopped");

    // Nothing later reopens anything.
    const auto probes = coordinator->standbyProbeCount();
    // Each of these calls would normally leave a note, a probe or a resume behind; after a
    // shutdown they must do nothing.
    coordinator->shutdown();
    coordinator->stopSession();
    coordinator->endSession("late", true, std::nullopt);
    coordinator->setSuspended(HostUSBCoordinator::SuspensionReason::sleep, true);
    coordinator->handleCaptureStopped(std::nullopt);
    // Longer than the startup limit of 15 s and the receive limit of 12 s, so a timer left running
    // would show.
    executor.advance(20s);
    EXPECT_EQ(coordinator->standbyProbeCount(), probes);
    EXPECT_FALSE(coordinator->isWatchingDevices());
    EXPECT_FALSE(coordinator->hasPermissionPoll());
    EXPECT_EQ(coordinator->statusNote.get(), "Stopped");
}

TEST_F(CoordinatorTest, RacingEndsAreRecordedOnceAndAnIdleEndStillTearsDown) {
    startStreaming();
    std::vector<std::optional<SessionIssue>> issues;
    // Subscribed once the session streams, so the list holds just the issues raised by the ends
    // below.
    auto subscription =
        coordinator->sessionIssue.subscribe([&](const auto& issue) { issues.push_back(issue); });
    // Peer loss, watchdog and stale input all due in the same turn of the main loop.
    coordinator->markGeometryReady("DISPLAY-UUID", {0, 0, 1000, 500});
    sim->send(SimIPad::pencilSample(protocol::PencilEventType::hoverMove, 1, 0.5f, 0.5f));
    // The empty step runs nothing: it only waits until the socket thread has posted the sample,
    // which then stays in the queue.
    ASSERT_TRUE(testing::pumpUntil([] {}, [&] { return dueNow(); }));
    sim->closeControl();
    ASSERT_TRUE(testing::pumpUntil([] {}, [&] { return clients.back()->isStopped(); }));
    const auto probes = coordinator->standbyProbeCount();
    // Past the 12 s without a receive and past the one second an input may wait. With the control
    // channel closed as well, all three reasons are found in the same run.
    executor.clock().advance(13s);
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() == nullptr; }));
    executor.advance(1s);
    EXPECT_EQ(coordinator->standbyProbeCount(), probes + 1);
    // Which end is handled first is left open. A lost peer raises no issue, so none is as good as
    // one, but two would mean that the session ended twice.
    EXPECT_LE(issues.size(), 1u);

    // Ending with no session active still runs the teardown, the note and the probe.
    coordinator->stopSession();
    coordinator->recordAttachedDevice(ipad);
    // The open standby link makes the iPad ready again, so ending nothing has a phase to go back
    // to: ipadReady and not noIPad.
    coordinator->standbyLinkReady(ipad, standby);
    // The teardown stops the capture even when no session is active; the count makes that visible.
    const auto stops = rig.capture.stopCount;
    coordinator->endSession("Idle end", true, std::nullopt);
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadReady);
    EXPECT_EQ(coordinator->statusNote.get(), "Idle end");
    EXPECT_EQ(rig.capture.stopCount, stops + 1);
    EXPECT_FALSE(coordinator->isReconfiguringPipeline.get());
    EXPECT_EQ(coordinator->standbyProbeCount(), probes + 3);
}

// The model cache of a defaults database that cannot take a write.
class ThrowingDefaults final : public platform::DefaultsStore {
public:
    // Finds nothing under any key, so an identity always looks new and leads to a write.
    std::optional<platform::DefaultsValue> object(std::string_view) const override { return {}; }
    void set(std::string_view, platform::DefaultsValue) override {
        // Counted before the throw, so a test can see that the write was tried.
        ++sets;
        throw std::runtime_error("model cache");
    }
    void remove(std::string_view) override {}
    void save() override {}
    // Keeps the number of attempted writes, which is the only trace a failed one leaves.
    std::atomic<int> sets{0};
};

TEST_F(CoordinatorTest, AMessageWhoseHandlingThrowsDoesNotStopTheMessagesBehindIt) {
    ThrowingDefaults failingCache;
    rig.modelCacheDefaults = &failingCache;
    startStreaming();
    sim->send(protocol::DeviceIdentityPacket{"iPad14,5", 2732, 2048});
    // The identity has been handled as far as the cache write, which has thrown.
    ASSERT_TRUE(pump([&] { return failingCache.sets.load() == 1; }));
    barrier();
    // The request sent behind it still reached the encoder, so the exception ended the handling of
    // one message and not the reading of the rest.
    EXPECT_EQ(rig.encoder->keyframeRequests.load(), 1);
}

TEST_F(CoordinatorTest, AResolvedTemporaryDisplayIdUpdatesTheSelectedDisplayOnly) {
    build();
    auto s = coordinator->settings.get();
    // An id of the temporary kind, which a display has until the desktop gives it its real one.
    s.selectedDisplayUUID = "SESSION-1234";
    coordinator->settings.set(s);
    // Calls the handler the way the display list does when an id is resolved. This one belongs to
    // another display, so the selection stays.
    rig.displays.onUUIDResolved(std::string("SESSION-9999"), std::string("OTHER-UUID"));
    EXPECT_EQ(coordinator->settings.get().selectedDisplayUUID, "SESSION-1234");
    // Now it is the selected one, and the selection follows to the real id.
    rig.displays.onUUIDResolved(std::string("SESSION-1234"), std::string("REAL-UUID"));
    EXPECT_EQ(coordinator->settings.get().selectedDisplayUUID, "REAL-UUID");
    // Saved at once: the real id is the one a restart must find.
    EXPECT_EQ(rig.store.loadSettings().selectedDisplayUUID, "REAL-UUID");
}

TEST_F(CoordinatorTest, TheCropAskedForIsTheViewportToldToTheIPadLater) {
    startStreaming();
    ASSERT_EQ(coordinator->settings.get().displayMode, protocol::DisplayMode::mirror);
    // Asks for half the width but a quarter of the height.
    protocol::ViewportCommandPacket crop;
    crop.kind = protocol::ViewportCommandKind::setCropRect;
    crop.rectX = 0.25f;
    crop.rectY = 0.125f;
    crop.rectWidth = 0.5f;
    crop.rectHeight = 0.25f;
    sim->send(crop);
    barrier();
    ASSERT_FALSE(rig.capture.desiredSourceRects.empty());
    // The height is raised from 0.25 to 0.5 and the corner stays. Equal fractions of width and
    // height give the piece the same shape as the whole display.
    EXPECT_EQ(rig.capture.desiredSourceRects.back(), (core::DisplayRect{0.25, 0.125, 0.5, 0.5}));
    EXPECT_EQ(coordinator->desiredViewport(), (core::DisplayRect{0.25, 0.125, 0.5, 0.5}));
    // Told again, as a display change or a rebuild does, it is the crop and not the whole
    // (the first one told is the rebuild's whole display).
    const auto viewportCommands = [&] {
        std::vector<DisplayMessage> found;
        for (const auto& m : sim->messages()) {
            if (m.type() == MessageType::viewportCommand) {
                found.push_back(m);
            }
        }
        return found;
    };
    // Just the rebuild's command so far: the crop came from the iPad and is not sent back to it.
    ASSERT_TRUE(pump([&] { return viewportCommands().size() == 1; }));
    coordinator->sendViewportCommand();
    ASSERT_TRUE(pump([&] { return viewportCommands().size() == 2; }));
    // A copy on purpose: the lambda returns a temporary vector, and the packet pointer taken below
    // must not point into it.
    const auto told = viewportCommands().back();
    const auto* packet = told.getIf<protocol::ViewportCommandPacket>();
    EXPECT_EQ(packet->rectX, 0.25f);
    EXPECT_EQ(packet->rectY, 0.125f);
    EXPECT_EQ(packet->rectWidth, 0.5f);
    EXPECT_EQ(packet->rectHeight, 0.5f);
}

TEST_F(CoordinatorTest, APermissionCheckDuringASessionActsOnWhatChanged) {
    using Snapshot = HostUSBCoordinator::PermissionSnapshot;
    // `ends` says whether the session is over afterwards. `hostStatus` is the readiness the iPad
    // has to be told, or empty when nothing may be sent.
    struct Case {
        const char* name;
        Snapshot checked;
        bool suspended;
        bool ends;
        std::optional<bool> hostStatus;
    };
    // Input can be lost without ending the session, since the picture still goes on; without
    // screen recording there is nothing left to show.
    const std::vector<Case> cases{
        {"screen recording revoked", {false, {true, true}}, false, true, std::nullopt},
        {"input lost", {true, {false, false}}, false, false, false},
        {"nothing changed", {true, {true, true}}, false, false, std::nullopt},
        {"revoked while suspended", {false, {false, false}}, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim = freshIPad();
        build();
        startStreaming();
        // The pong goes out behind the handshake: once it is in, nothing earlier is on its way.
        ASSERT_TRUE(simReceived(MessageType::pong));
        if (c.suspended) {
            // Suspending ends the session itself; the late check must not change the flags.
            coordinator->setSuspended(HostUSBCoordinator::SuspensionReason::locked, true);
        }
        // Messages and key releases up to now, so that what the check adds can be told from the
        // session start.
        const auto before = sim->messages().size();
        const auto releases = rig.keyboard.releaseCount;
        // Moves on from the instant at which input was last made valid, so the new value of
        // inputValidAfter() is the check's own.
        executor.advance(1ms);
        coordinator->applyPermissionStatus(c.checked);
        if (c.suspended) {
            // The check found everything revoked, yet both flags keep their values: a result that
            // arrives while suspended is not applied.
            EXPECT_TRUE(coordinator->hasScreenRecordingPermission.get());
            EXPECT_TRUE(coordinator->hasAccessibilityPermission.get());
        } else if (c.ends) {
            EXPECT_EQ(coordinator->sessionIssue.get(), SessionIssue::screenRecordingRevoked());
            EXPECT_EQ(coordinator->statusNote.get(), SessionIssue::screenRecordingRevoked().detail);
            EXPECT_EQ(coordinator->activeClient(), nullptr);
            EXPECT_TRUE(simReceived(MessageType::sessionStopped));
        } else {
            EXPECT_EQ(coordinator->activeClient(), clients.back());
            EXPECT_EQ(coordinator->sessionIssue.get(), std::nullopt);
        }
        if (c.hostStatus) {
            // A host status was already part of the handshake and would satisfy the first
            // condition alone, so the number of messages has to grow as well.
            ASSERT_TRUE(simReceived(MessageType::hostStatus) &&
                        pump([&] { return sim->messages().size() > before; }));
            const auto last = sim->messages().back();
            const auto* status = last.getIf<protocol::HostStatusPacket>();
            ASSERT_NE(status, nullptr);
            EXPECT_EQ(status->inputInjectionReady, *c.hostStatus);
            // Input from before the change is refused from now on, and keys that are still held
            // down are let go.
            EXPECT_EQ(coordinator->inputValidAfter(), executor.clock().continuousNow());
            EXPECT_GT(rig.keyboard.releaseCount, releases);
        } else if (!c.ends && !c.suspended) {
            // One full turn through the message handling without anything new being sent.
            barrier();
            EXPECT_EQ(sim->messages().size(), before);
        }
        coordinator.reset();
        sim->stop();
    }
}

TEST_F(CoordinatorTest, BecomingTheActiveApplicationDropsHeldInputAndChecksPermissionsAgain) {
    std::atomic<int> checks{0};
    // Screen recording is revoked after the first read, so an applied check shows.
    rig.permissionProvider = [&checks] {
        // fetch_add returns the value before adding, so just the very first call sees 0 and
        // reports screen recording as granted.
        const bool first = checks.fetch_add(1) == 0;
        return HostUSBCoordinator::PermissionSnapshot{first, {true, true}};
    };
    build();
    executor.runUntilIdle();
    ASSERT_EQ(checks.load(), 1);
    // A browser is observed only if its process is known, as the observation needs a process id.
    const struct {
        const char* name;
        std::string bundleID;
        std::optional<std::int32_t> pid;
        bool observesBrowser;
    } cases[] = {
        {"a browser in front", "org.mozilla.firefox", 77, true},
        {"a browser whose process is unknown", "org.mozilla.firefox", std::nullopt, false},
        {"another application", "com.example.paint", 78, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.monitor.app = {c.bundleID, "App", std::nullopt};
        rig.monitor.pid = c.pid;
        // Cleared in each round, so the list shows just what this activation has caused.
        rig.monitor.observedBrowsers.clear();
        const int resets = rig.tablet.resetCount;
        const int releases = rig.keyboard.releaseCount;
        const int checksBefore = checks.load();
        // Gives each activation an instant of its own, so inputValidAfter() cannot match by being
        // left over.
        executor.advance(5ms);
        // The round ends with false again, which makes this a real change in the next one.
        coordinator->applicationActive.set(true);
        executor.runUntilIdle();
        EXPECT_EQ(coordinator->inputValidAfter(), executor.clock().continuousNow());
        // The tablet is reset and the keys are released once each: whatever was held when the user
        // came back must not stay pressed.
        EXPECT_EQ(rig.tablet.resetCount, resets + 1);
        EXPECT_EQ(rig.keyboard.releaseCount, releases + 1);
        EXPECT_EQ(rig.monitor.observedBrowsers, c.observesBrowser
                                                    ? std::vector<std::int32_t>{*c.pid}
                                                    : std::vector<std::int32_t>{});
        // The check runs on a worker, so both its start and the handling of its result are waited
        // for.
        ASSERT_TRUE(pump([&] {
            return checks.load() == checksBefore + 1 && !coordinator->hasPermissionCheck();
        }));
        EXPECT_FALSE(coordinator->hasScreenRecordingPermission.get());

        // Losing the activation runs nothing.
        const auto validAfter = coordinator->inputValidAfter();
        executor.advance(5ms);
        coordinator->applicationActive.set(false);
        executor.runUntilIdle();
        EXPECT_EQ(coordinator->inputValidAfter(), validAfter);
        EXPECT_EQ(rig.tablet.resetCount, resets + 1);
        EXPECT_EQ(checks.load(), checksBefore + 1);
    }

    // Once shut down, the monitor stays stopped and nothing is checked.
    coordinator->shutdown();
    // Read after the shutdown, with a browser and a known process in front: everything that would
    // otherwise cause an observation is in place.
    const int checksBefore = checks.load();
    rig.monitor.app = {"org.mozilla.firefox", "Firefox", std::nullopt};
    rig.monitor.pid = 77;
    rig.monitor.observedBrowsers.clear();
    coordinator->applicationActive.set(true);
    executor.runUntilIdle();
    EXPECT_TRUE(rig.monitor.observedBrowsers.empty());
    EXPECT_EQ(checks.load(), checksBefore);
}

TEST_F(CoordinatorTest, AVideoDropAsksForAKeyFrameWithoutFailingTheVideoPath) {
    startStreaming();
    // Takes the handler the coordinator gave to its client, to call it as the client would on a
    // dropped packet.
    const auto dropped = clients.back()->onVideoPacketDropped();
    ASSERT_TRUE(dropped);
    // With true no key frame is asked for, with false one is.
    dropped(true);
    EXPECT_EQ(rig.encoder->keyframeRequests.load(), 0);
    dropped(false);
    EXPECT_EQ(rig.encoder->keyframeRequests.load(), 1);
    // The request may throw, but the exception must stay inside the handler, since it is called
    // from the path that sends the video. The count of 2 shows that the request was made all the
    // same.
    rig.encoder->keyframeRequestThrows = true;
    EXPECT_NO_THROW(dropped(false));
    EXPECT_EQ(rig.encoder->keyframeRequests.load(), 2);
}

TEST_F(CoordinatorTest, IPadRequestsReachTheirHandlers) {
    startStreaming();
    sim->send(DisplayMessage::requestKeyframe());
    // The request just sent raises the same counter that barrier() waits on. Without counting it
    // here, the barrier would be satisfied by it and return before the later messages were
    // handled.
    ++keyframeBarriers;
    sim->send(protocol::SettingsSyncPacket{});
    sim->send(protocol::WorkspaceConfigSyncPacket{R"({"sidebarDockSide":"left"})"});
    sim->send(protocol::WorkspaceConfigSyncPacket{"not json"});
    barrier();
    EXPECT_EQ(rig.encoder->keyframeRequests.load(), 2);
    // The line preview differs from the host's (the packet's default is off and graphite);
    // the patch decodes; the malformed one is ignored.
    const auto s = coordinator->settings.get();
    EXPECT_EQ(s.linePreviewEnabled, protocol::SettingsSyncPacket{}.linePreviewEnabled);
    EXPECT_EQ(s.linePreviewColor, protocol::SettingsSyncPacket{}.linePreviewColor);
    // The valid document sets the side, and the text that is no JSON after it does not undo that.
    EXPECT_EQ(s.workspaceConfig.sidebarDockSide, core::SidebarDockSide::left);
}

TEST_F(CoordinatorTest, AKeyFrameRequestOfADroppedPacketWaitsUntilTheTelemetryLockIsFree) {
    startStreaming();
    // The simulated iPad stops reading its video channel, so frames pile up on the host until the
    // queue has to drop one.
    sim->setVideoStalled(true);
    // Each request checks from another thread that the telemetry lock can be taken; with the
    // request made under that lock the check times out.
    std::atomic<int> nested{0};
    // Kept until the end: a probe stuck on the lock finishes only once it is released.
    std::vector<std::future<void>> probes;
    rig.encoder->onKeyframeRequest = [&] {
        // Has to be another thread: whether a lock is free can only be seen from outside the
        // thread that may be holding it.
        probes.push_back(std::async(std::launch::async, [&] { coordinator->readRawTelemetry(); }));
        // Five seconds of real time, ample for a lock that is free. Running out means that the
        // request was made with the lock held.
        if (probes.back().wait_for(5s) != std::future_status::ready) {
            ++nested;
        }
    };
    // The callbacks belong to the encoder's present generation, as those of the running pipeline
    // do.
    const auto callbacks = coordinator->makePipelineCallbacks(rig.encoder->generation());
    const int before = rig.encoder->keyframeRequests.load();
    // Large delta frames back the stalled channel up until its queue evicts one.
    for (std::uint64_t i = 1; i <= 64 && rig.encoder->keyframeRequests.load() == before; ++i) {
        protocol::VideoFramePacket packet;
        packet.frameSeq = i;
        packet.viewportWidth = 1;
        packet.viewportHeight = 1;
        // One MiB per frame. The loop ends with the first key frame request and gives up after 64
        // frames.
        packet.payload.assign(1 << 20, 0x41);
        callbacks.handleEncodedPacket(std::move(packet));
    }
    EXPECT_GT(rig.encoder->keyframeRequests.load(), before);
    EXPECT_EQ(nested.load(), 0);
    EXPECT_GT(coordinator->readRawTelemetry().encodedFrames, 0U);
    // The hook refers to locals of this test, so it is taken out before they go. Clearing the
    // futures then waits for their threads, because a future from std::async blocks in its
    // destructor until the task is done.
    rig.encoder->onKeyframeRequest = nullptr;
    sim->setVideoStalled(false);
    probes.clear();
}

TEST_F(CoordinatorTest, AnEncoderFailureEndsOnlyItsOwnPipelineWithTheStatusInDecimal) {
    startStreaming();
    // Tied to the generation of the pipeline now running. Once that is torn down, the same
    // callbacks count as late ones.
    const auto callbacks = coordinator->makePipelineCallbacks(rig.encoder->generation());
    callbacks.onEncoderFailure(-12902);
    executor.runUntilIdle();
    EXPECT_EQ(coordinator->sessionIssue.get(),
              (SessionIssue{SessionIssue::Code::encoderFailed, "Video encoding failed (-12902)"}));
    EXPECT_EQ(coordinator->statusNote.get(), "Video encoding failed (-12902)");
    // A late failure of the torn-down pipeline changes nothing, nor is its packet counted.
    coordinator->sessionIssue.set(std::nullopt);
    callbacks.onEncoderFailure(-1);
    // A late packet from the same pipeline: neither it nor the second failure may touch the state
    // after the teardown.
    protocol::VideoFramePacket late;
    late.payload = {0, 0, 0, 1, 0x41};
    callbacks.handleEncodedPacket(late);
    executor.runUntilIdle();
    EXPECT_EQ(coordinator->sessionIssue.get(), std::nullopt);
    EXPECT_EQ(coordinator->readRawTelemetry().encodedFrames, 0U);
}
// The desktop's own probe behind the coordinator's permission seam, under an Xvfb of the
// test's own and with no uinput device: input is ready, only the tablet's flag is off.
TEST(CoordinatorDesktopPermissionTest, WithoutUinputInputIsReadyWithoutPressureAndTilt) {
    // Declared first and so destroyed last: the display is there for as long as the coordinator
    // may look at it.
    const testsupport::XvfbServer server;
    platform::ManualExecutor executor;
    testing::CoordinatorRig rig(executor, executor.clock());
    // The desktop's real provider, given a screen recording answer that is always yes, the test's
    // own display and a device path that does not exist.
    rig.permissionProvider = HostUSBCoordinator::desktopPermissionProvider(
        [] { return true; }, server.display(), "/nonexistent/uinput");
    auto coordinator = rig.build();
    executor.runUntilIdle();
    EXPECT_TRUE(coordinator->hasAccessibilityPermission.get());
    // On this desktop the first input flag stands for injecting through the display, and the other
    // for the tablet device, which is missing. One of the two is enough for input to count as
    // ready.
    EXPECT_TRUE(coordinator->telemetry.isAXTrusted.get());
    EXPECT_FALSE(coordinator->telemetry.hasPostEventAccess.get());

    // Without a display there is nothing to inject through.
    coordinator->applyPermissionStatus(HostUSBCoordinator::desktopPermissionProvider(
        [] { return true; }, ":65000", "/nonexistent/uinput")());
    EXPECT_FALSE(coordinator->hasAccessibilityPermission.get());
    coordinator->shutdown();
}

// The pipeline rebuild on the fakes: the capture fake keeps every start, and a run ends when
// the test completes its start.
class RebuildTest : public CoordinatorTest {
protected:
    // A streaming session whose first rebuild has reached its capture start.
    void startRebuilt() {
        // The capture fake records the start but does not complete it, so the rebuild remains
        // under way until completeStart().
        startStreaming();
        ASSERT_TRUE(pump([&] { return rig.capture.starts.size() == 1; }));
    }
    void completeStart(std::size_t index,
                       std::optional<pipeline::ScreenCaptureError> error = std::nullopt) {
        // A fatal failure in place of reading past the end when the expected start never came.
        ASSERT_LT(index, rig.capture.starts.size());
        // No error means that the capture has started. The end of the run, and one more run if it
        // was asked for meanwhile, then happen while the executor is run empty.
        rig.capture.starts[index].completion(std::move(error));
        executor.runUntilIdle();
    }
    void setMode(protocol::DisplayMode mode) {
        // Goes straight to the observable and not through updateSettings, so the mode changes
        // without a rebuild. A test that wants one asks for it.
        auto s = coordinator->settings.get();
        s.displayMode = mode;
        coordinator->settings.set(s);
    }
    static pipeline::ActiveDisplayInfo listedVirtual(std::uint32_t id, std::string uuid) {
        // A virtual display to the right of the main one, which is 1920 wide, and of the size used
        // while the iPad's own is unknown.
        pipeline::ActiveDisplayInfo display;
        display.displayID = id;
        display.uuid = std::move(uuid);
        display.bounds = {1920, 0, 2266, 1488};
        display.pixelWidth = 2266;
        display.pixelHeight = 1488;
        return display;
    }
    // The encoded packet handler of the latest configured session, as the encoder calls it.
    void deliverPacket(std::uint64_t captureTimestampNs) {
        // The timestamp is all that matters here: it decides whether the packet was captured under
        // the new geometry.
        protocol::VideoFramePacket packet;
        packet.captureTimestampNs = captureTimestampNs;
        rig.encoder->lastRequest().onEncodedPacket(packet);
        executor.runUntilIdle();
    }
};

TEST_F(RebuildTest, RequestsDuringARunCoalesceIntoOneMoreRun) {
    startRebuilt();
    EXPECT_TRUE(coordinator->isReconfiguringPipeline.get());
    // Three requests while the first run still waits for its capture.
    for (int i = 0; i < 3; ++i) {
        coordinator->schedulePipelineReconfigure();
    }
    executor.runUntilIdle();
    // None of them starts a second capture beside the first.
    EXPECT_EQ(rig.capture.starts.size(), 1u);
    completeStart(0);
    // The end of the first run starts exactly one more, which answers all three requests.
    ASSERT_EQ(rig.capture.starts.size(), 2u);
    EXPECT_TRUE(coordinator->isReconfiguringPipeline.get());
    completeStart(1);
    EXPECT_EQ(rig.capture.starts.size(), 2u);
    EXPECT_FALSE(coordinator->isReconfiguringPipeline.get());
    // Mirror mode streams the main display, whole, at its own size.
    const auto& request = rig.capture.starts[1].request;
    EXPECT_EQ(request.displayID, 1u);
    EXPECT_EQ(request.width, 1920);
    EXPECT_EQ(request.height, 1080);
    EXPECT_EQ(rig.encoder->lastRequest().width, 1920);
    EXPECT_EQ(coordinator->activeDisplayUUID(), "MAIN-UUID");
}

TEST_F(RebuildTest, GeometryChangesSettleBeforeOneRebuildAndAnImmediateRequestAbsorbsThem) {
    startRebuilt();
    completeStart(0);
    // Each call starts the delay anew. After the loop the last call is 100 ms old, so nothing
    // happens at 100 + 174 = 274 ms and the rebuild comes at 275 ms.
    for (int i = 0; i < 10; ++i) {
        coordinator->scheduleGeometryDebounce();
        executor.advance(100ms);
    }
    EXPECT_EQ(rig.capture.starts.size(), 1u);
    EXPECT_FALSE(coordinator->geometryReady());
    executor.advance(174ms);
    EXPECT_EQ(rig.capture.starts.size(), 1u);
    executor.advance(1ms);
    ASSERT_EQ(rig.capture.starts.size(), 2u);
    completeStart(1);

    // The delay has 175 ms left when the immediate request comes. That one rebuild covers the
    // geometry change too, so a second later there is still no fourth start.
    coordinator->scheduleGeometryDebounce();
    executor.advance(100ms);
    coordinator->schedulePipelineReconfigure();
    executor.runUntilIdle();
    ASSERT_EQ(rig.capture.starts.size(), 3u);
    completeStart(2);
    executor.advance(1s);
    EXPECT_EQ(rig.capture.starts.size(), 3u);
}

TEST_F(RebuildTest, AFailedVirtualDisplayFallsBackToMirrorUntilExtendWorksAgain) {
    build();
    setMode(protocol::DisplayMode::extend);
    // One failure is planned, which the first creation uses up; the next one succeeds.
    rig.virtualDisplay.failures = {pipeline::VirtualDisplayError::Code::applySettingsFailed};
    rig.virtualDisplay.failureReason = "the screen cannot grow to hold the display";
    startRebuilt();
    // What the window system said is shown, not only the kind of failure.
    const std::string note = "Virtual display failed: applySettingsFailed (the screen cannot grow "
                             "to hold the display); falling back to Mirror";
    ASSERT_TRUE(coordinator->sessionIssue.get());
    EXPECT_EQ(coordinator->sessionIssue.get()->code, SessionIssue::Code::mirrorFallback);
    EXPECT_EQ(coordinator->sessionIssue.get()->detail, note);
    EXPECT_EQ(coordinator->statusNote.get(), note);
    // The setting itself is switched and saved, so the page shows the mode that really runs and a
    // restart does not try the failing one again.
    EXPECT_EQ(coordinator->settings.get().displayMode, protocol::DisplayMode::mirror);
    EXPECT_EQ(rig.store.loadSettings().displayMode, protocol::DisplayMode::mirror);
    EXPECT_EQ(rig.capture.starts[0].request.displayID, 1u);
    // The iPad has to hear of the new mode as well. The handshake may have told it extend, so the
    // search is for a sync that says mirror.
    ASSERT_TRUE(pump([&] {
        for (const auto& m : sim->messages()) {
            const auto* sync = m.getIf<protocol::SettingsSyncPacket>();
            if (sync && sync->displayMode == protocol::DisplayMode::mirror &&
                m.type() == MessageType::settingsSync) {
                return true;
            }
        }
        return false;
    }));
    completeStart(0);

    // The user asks for extend again and the display now comes up.
    setMode(protocol::DisplayMode::extend);
    // Listed before the rebuild looks for it. The id is 102 because the failed creation has
    // already used up 101.
    rig.displays.list.push_back(listedVirtual(102, "VIRTUAL-UUID"));
    coordinator->schedulePipelineReconfigure();
    executor.runUntilIdle();
    ASSERT_EQ(rig.capture.starts.size(), 2u);
    // The fallback issue goes away by itself once extending works.
    EXPECT_FALSE(coordinator->sessionIssue.get());
    EXPECT_EQ(rig.virtualDisplay.creations.back(),
              (std::pair<std::int64_t, std::int64_t>{2266, 1488}));
    EXPECT_EQ(rig.capture.starts[1].request.displayID, 102u);
    EXPECT_EQ(rig.capture.starts[1].request.width, 2266);
    EXPECT_EQ(coordinator->activeDisplayUUID(), "VIRTUAL-UUID");
}

TEST_F(RebuildTest, AVirtualDisplayIsUsedOnlyOnceItsTemporaryIdIsGone) {
    struct Case {
        const char* name;
        // Polls after which the display gets its own UUID; -1 never.
        int resolvedAfter;
        bool streams;
    };
    for (const Case c :
         {Case{"resolved after three waits", 3, true}, Case{"resolved at the last check", 10, true},
          Case{"never resolved", -1, false}}) {
        SCOPED_TRACE(c.name);
        // A new fake starts numbering its displays at 101 again, the id that the list below holds.
        rig.virtualDisplay = {};
        // The temporary id marks a display that the desktop has not finished setting up; streaming
        // has to wait for the real one.
        rig.displays.list = {CoordinatorRig::mainDisplay(), listedVirtual(101, "SESSION-1")};
        coordinator.reset();
        sim->stop();
        sim = freshIPad();
        build();
        setMode(protocol::DisplayMode::extend);
        startStreaming();
        int streamedAt = 0;
        // The list is looked at again every 60 ms, ten times at most. The loop notes the wait
        // after which the capture was started.
        for (int wait = 1; wait <= 10 && streamedAt == 0; ++wait) {
            // Changed just before the clock moves, so the check at the end of this same wait is
            // the first that can see it: with 3 the capture starts after 180 ms, with 10 after 600
            // ms.
            if (wait == c.resolvedAfter) {
                rig.displays.list[1].uuid = "VIRTUAL-UUID";
            }
            executor.advance(60ms);
            if (!rig.capture.starts.empty()) {
                streamedAt = wait;
            }
        }
        if (c.streams) {
            EXPECT_EQ(streamedAt, c.resolvedAfter);
            ASSERT_EQ(rig.capture.starts.size(), 1u);
            EXPECT_EQ(rig.capture.starts[0].request.displayID, 101u);
            // The rig is kept for the next round, which again expects a single start.
            rig.capture.starts.clear();
        } else {
            // After the tenth check the rebuild gives up and the session ends with the issue, as
            // there is no display to stream.
            EXPECT_EQ(streamedAt, 0);
            ASSERT_TRUE(coordinator->sessionIssue.get());
            EXPECT_EQ(coordinator->sessionIssue.get()->detail,
                      "The extended display is unavailable");
            EXPECT_EQ(coordinator->activeClient(), nullptr);
        }
    }
}

TEST_F(RebuildTest, ATopologyChangeDuringARebuildIsJudgedAgainstTheDisplayItSettlesOn) {
    build();
    setMode(protocol::DisplayMode::extend);
    // The display the rebuild creates is listed under a temporary id at first.
    rig.displays.list.push_back(listedVirtual(101, "SESSION-1"));
    startStreaming();
    // The rebuild has created its display and is now waiting for the real id.
    ASSERT_EQ(rig.virtualDisplay.creations.size(), 1u);
    // The desktop announces the new display while the rebuild still waits for it.
    rig.displays.list[1].uuid = "VIRTUAL-UUID";
    rig.displays.onTopologyChange();
    // One step of the wait is enough, since the id has been resolved.
    executor.advance(60ms);
    ASSERT_EQ(rig.capture.starts.size(), 1u);
    completeStart(0);
    // Well past the delay of 275 ms, so a rebuild caused by the announcement would have started by
    // now.
    executor.advance(1s);
    // It is the display the rebuild streams: nothing is built again.
    EXPECT_EQ(rig.capture.starts.size(), 1u);
    EXPECT_EQ(rig.virtualDisplay.creations.size(), 1u);

    // A change after the rebuild had chosen its display is still followed, once it has ended.
    coordinator->schedulePipelineReconfigure();
    executor.runUntilIdle();
    ASSERT_EQ(rig.capture.starts.size(), 2u);
    // The same display at another place: x goes from 1920 to 1280, so input would be mapped to the
    // wrong spot if the change were forgotten.
    rig.displays.list[1].bounds = {1280, 0, 2266, 1488};
    rig.displays.onTopologyChange();
    executor.advance(1s);
    // While a run is under way the change is only remembered.
    EXPECT_EQ(rig.capture.starts.size(), 2u);
    completeStart(1);
    // The delay begins when the run has ended, and the third start follows after it.
    executor.advance(HostUSBCoordinator::geometryDebounceDelay);
    EXPECT_EQ(rig.capture.starts.size(), 3u);
}

TEST_F(RebuildTest, ASwitchToMirrorDuringAReplacementRetryRunsAgainWithoutAnIssue) {
    build();
    setMode(protocol::DisplayMode::extend);
    // A handle left from an earlier display makes this creation a replacement, and a replacement
    // that fails is tried again after a pause.
    rig.virtualDisplay.handle = pipeline::VirtualDisplayHandle{90, "OLD", 1, 1, 1, 1};
    rig.virtualDisplay.failures = {pipeline::VirtualDisplayError::Code::creationFailed};
    startStreaming();
    // The one attempt so far has failed, and the rebuild now waits for its second.
    EXPECT_EQ(rig.virtualDisplay.creations.size(), 1u);
    // The user changes the mode during the pause. The rebuild has to notice this when the pause is
    // over and not go on with the extended display.
    setMode(protocol::DisplayMode::mirror);
    executor.advance(80ms);
    ASSERT_TRUE(pump([&] { return rig.capture.starts.size() == 1; }));
    // Still one: the second attempt was given up before it began, and as nothing the user wants
    // has failed, no issue is shown.
    EXPECT_EQ(rig.virtualDisplay.creations.size(), 1u);
    EXPECT_EQ(rig.capture.starts[0].request.displayID, 1u);
    EXPECT_FALSE(coordinator->sessionIssue.get());
    EXPECT_TRUE(coordinator->activeClient());
}

TEST_F(RebuildTest, ANewGeometryAppliesWithTheFirstPacketCapturedUnderItAndGatesThePencil) {
    startRebuilt();
    completeStart(0);
    const auto sample = SimIPad::pencilSample(protocol::PencilEventType::hoverMove, 1, 0.5f, 0.5f);
    // Reports the first frame captured under the new geometry, taken at 5000. The geometry is held
    // back until a packet of at least that timestamp leaves the encoder, so that input is mapped
    // to the picture the iPad really shows.
    rig.capture.starts[0].firstFrame(5000);
    // A packet captured before the new geometry's first frame leaves it waiting.
    deliverPacket(4999);
    EXPECT_FALSE(coordinator->geometryReady());
    sim->send(sample);
    barrier();
    EXPECT_TRUE(rig.tablet.posted.empty());
    // An older first frame does not replace the held one.
    rig.capture.starts[0].firstFrame(4000);
    // 4500 lies between the two first frames. It would let the geometry through if the one at 4000
    // had replaced the one at 5000.
    deliverPacket(4500);
    EXPECT_FALSE(coordinator->geometryReady());
    // Exactly the timestamp of the first frame, which is enough.
    deliverPacket(5000);
    EXPECT_TRUE(coordinator->geometryReady());
    executor.advance(1ms);
    sim->send(sample);
    ASSERT_TRUE(pump([&] { return rig.tablet.posted.size() == 1; }));
}

TEST_F(RebuildTest, AnAdmissionOverTakenByAnInvalidationChangesNothing) {
    startRebuilt();
    completeStart(0);
    rig.capture.starts[0].firstFrame(5000);
    // Comes between the first frame and its packet. The geometry that was waiting is no longer
    // valid, so even a packet well after 5000 must not bring it into force.
    coordinator->invalidateInputGeometry();
    deliverPacket(6000);
    EXPECT_FALSE(coordinator->geometryReady());
}

TEST_F(RebuildTest, AMirrorSourceChangeRebuildsAndTheSameViewportAgainDoesNothing) {
    startRebuilt();
    completeStart(0);
    // The first frame and a packet of the same timestamp bring the geometry into force, which the
    // rest of the test starts from.
    rig.capture.starts[0].firstFrame(10);
    deliverPacket(10);
    ASSERT_TRUE(coordinator->geometryReady());

    const auto before = rig.capture.desiredSourceRects.size();
    // A viewport equal to the one already wanted is not passed on to the capture and does not take
    // the geometry out of force.
    coordinator->updateCaptureViewport(coordinator->desiredViewport());
    EXPECT_EQ(rig.capture.desiredSourceRects.size(), before);
    EXPECT_TRUE(coordinator->geometryReady());

    // The same display again only refuses earlier input; a different one rebuilds.
    rig.displays.onTopologyChange();
    // Longer than the delay of 275 ms, so a rebuild would have shown.
    executor.advance(300ms);
    EXPECT_EQ(rig.capture.starts.size(), 1u);
    auto moved = CoordinatorRig::mainDisplay();
    moved.pixelWidth = 2560;
    moved.pixelHeight = 1440;
    rig.displays.list = {moved};
    rig.displays.onTopologyChange();
    // Input is refused from the moment of the change, not only once the rebuild has begun.
    EXPECT_FALSE(coordinator->geometryReady());
    executor.advance(300ms);
    ASSERT_EQ(rig.capture.starts.size(), 2u);
    // 2560 × 1440 is wider than the 2266 × 1488 assumed for an iPad of unknown size, so the stream
    // is scaled down to 2266. The 1920 of before was sent as it was.
    EXPECT_EQ(rig.capture.starts[1].request.width, 2266);
}

TEST_F(RebuildTest, AZoomSurvivesARebuildOfTheSameSourceAndAFitChangeResetsIt) {
    startRebuilt();
    completeStart(0);
    // The middle of the display, half as wide and half as high as the whole.
    const core::DisplayRect zoom{0.25, 0.25, 0.5, 0.5};
    coordinator->updateCaptureViewport(zoom);
    coordinator->schedulePipelineReconfigure();
    executor.runUntilIdle();
    ASSERT_EQ(rig.capture.starts.size(), 2u);
    EXPECT_EQ(rig.capture.starts[1].request.sourceRect, zoom);
    // Half of the display's 1920 pixels: the stream has the size of the piece it shows.
    EXPECT_EQ(rig.capture.starts[1].request.width, 960);
    completeStart(1);

    auto s = coordinator->settings.get();
    // Another fit picks another part of the display, so the zoom chosen within the old one has no
    // meaning any more.
    s.displayPreferences.mirrorFitMode = protocol::MirrorFitMode::fill;
    coordinator->settings.set(s);
    coordinator->schedulePipelineReconfigure();
    executor.runUntilIdle();
    ASSERT_EQ(rig.capture.starts.size(), 3u);
    const auto filled = core::MirrorViewport::aspectFitViewport(1920, 1080, 2266, 1488);
    EXPECT_EQ(rig.capture.starts[2].request.sourceRect, filled);
    EXPECT_EQ(coordinator->activeMirrorViewport.get(), filled);
}

TEST_F(RebuildTest, AReportedScreenSizeIsStreamedAfterTheDebounceAndImplausibleOnesAreIgnored) {
    startRebuilt();
    completeStart(0);
    ASSERT_EQ(coordinator->ipadPixels(), std::nullopt);
    const HostUSBCoordinator::PixelSize reported{1640, 2360};
    // The rows build on one another: `pixels` is the size held after the row, so a refused report
    // repeats the size of the row before it. 1 and 16385 lie just outside the accepted range, 2
    // and 16384 are its ends.
    const struct {
        std::optional<std::int64_t> width;
        std::optional<std::int64_t> height;
        std::optional<HostUSBCoordinator::PixelSize> pixels;
        bool rebuilds;
    } cases[] = {
        {1640, 2360, reported, true},
        // The same size again changes nothing to stream.
        {1640, 2360, reported, false},
        {1, 2048, reported, false},
        {2732, 16385, reported, false},
        {2732, std::nullopt, reported, false},
        {2, 16384, HostUSBCoordinator::PixelSize{2, 16384}, true},
        // The iPad turned: a fitted mirror is streamed the same way.
        {16384, 2, HostUSBCoordinator::PixelSize{16384, 2}, false},
    };
    for (const auto& c : cases) {
        const auto starts = rig.capture.starts.size();
        sim->send(protocol::DeviceIdentityPacket{"iPad14,5", c.width, c.height});
        barrier();
        EXPECT_EQ(coordinator->ipadPixels(), c.pixels) << c.width.value_or(-1);
        // A changed size goes through the same delay as other changes of geometry, so the rebuild
        // shows only after it.
        executor.advance(HostUSBCoordinator::geometryDebounceDelay);
        ASSERT_EQ(rig.capture.starts.size(), starts + (c.rebuilds ? 1 : 0))
            << c.width.value_or(-1) << "x" << c.height.value_or(-1);
        if (c.rebuilds) {
            // The run has to end before the next row; a request during an open run would not show
            // as a start of its own.
            completeStart(starts);
        }
    }
}

TEST(TargetPixelSizeTest, EachModeTurnsTheIPadsScreenAsItsSettingSays) {
    using protocol::DisplayMode;
    using protocol::ExtendOrientation;
    using protocol::MirrorFitMode;
    using Size = HostUSBCoordinator::PixelSize;
    const std::optional<Size> unknown;
    const std::optional<Size> upright = Size{1640, 2360};
    const std::optional<Size> turned = Size{2360, 1640};
    // Extending with auto_ follows the iPad as it is held, while landscape and portrait force the
    // longer side. Mirroring ignores that setting: with fill it follows the iPad, with fit it is
    // always landscape. An unknown iPad counts as 2266 × 1488, which portrait turns to 1488 ×
    // 2266.
    const struct {
        DisplayMode mode;
        ExtendOrientation orientation;
        MirrorFitMode fit;
        std::optional<Size> ipad;
        Size expected;
    } cases[] = {
        {DisplayMode::extend, ExtendOrientation::auto_, MirrorFitMode::fit, unknown, {2266, 1488}},
        {DisplayMode::extend, ExtendOrientation::auto_, MirrorFitMode::fit, upright, {1640, 2360}},
        {DisplayMode::extend, ExtendOrientation::auto_, MirrorFitMode::fill, turned, {2360, 1640}},
        {DisplayMode::extend,
         ExtendOrientation::landscape,
         MirrorFitMode::fit,
         unknown,
         {2266, 1488}},
        {DisplayMode::extend,
         ExtendOrientation::landscape,
         MirrorFitMode::fit,
         upright,
         {2360, 1640}},
        {DisplayMode::extend,
         ExtendOrientation::landscape,
         MirrorFitMode::fill,
         turned,
         {2360, 1640}},
        {DisplayMode::extend,
         ExtendOrientation::portrait,
         MirrorFitMode::fit,
         unknown,
         {1488, 2266}},
        {DisplayMode::extend,
         ExtendOrientation::portrait,
         MirrorFitMode::fit,
         upright,
         {1640, 2360}},
        {DisplayMode::extend,
         ExtendOrientation::portrait,
         MirrorFitMode::fill,
         turned,
         {1640, 2360}},
        {DisplayMode::mirror,
         ExtendOrientation::portrait,
         MirrorFitMode::fill,
         unknown,
         {2266, 1488}},
        {DisplayMode::mirror,
         ExtendOrientation::portrait,
         MirrorFitMode::fill,
         upright,
         {1640, 2360}},
        {DisplayMode::mirror, ExtendOrientation::auto_, MirrorFitMode::fill, turned, {2360, 1640}},
        {DisplayMode::mirror,
         ExtendOrientation::portrait,
         MirrorFitMode::fit,
         unknown,
         {2266, 1488}},
        {DisplayMode::mirror,
         ExtendOrientation::portrait,
         MirrorFitMode::fit,
         upright,
         {2360, 1640}},
        {DisplayMode::mirror, ExtendOrientation::auto_, MirrorFitMode::fit, turned, {2360, 1640}},
    };
    platform::MemoryDefaultsStore defaults;
    // An empty store gives the default settings; the three fields that decide the size are then
    // set for each row.
    auto settings = HostSettingsStore(defaults).loadSettings();
    for (const auto& c : cases) {
        settings.displayMode = c.mode;
        settings.displayPreferences.extendOrientation = c.orientation;
        settings.displayPreferences.mirrorFitMode = c.fit;
        const auto size = HostUSBCoordinator::targetPixelSizeFor(settings, c.ipad);
        EXPECT_EQ(size, c.expected) << (c.mode == DisplayMode::extend ? "extend " : "mirror ")
                                    << rawValue(c.orientation) << " " << rawValue(c.fit) << " iPad "
                                    << (c.ipad ? std::to_string(c.ipad->width) : "unknown") << ": "
                                    << size.width << "x" << size.height;
    }
}

TEST_F(RebuildTest, ACropNotConfirmedWithinTwoSecondsRebuilds) {
    startRebuilt();
    completeStart(0);
    const core::DisplayRect crop{0.25, 0.25, 0.5, 0.5};
    coordinator->updateCaptureViewport(crop);
    ASSERT_FALSE(rig.capture.desiredSourceRects.empty());
    EXPECT_EQ(rig.capture.desiredSourceRects.back(), crop);
    // Confirmed in time: no rebuild, and the page is shown the crop.
    rig.capture.firstFrame(100);
    // The first frame and the packet, both at 100, confirm the crop. The wait for it is over, and
    // the viewport shown becomes the crop.
    deliverPacket(100);
    EXPECT_TRUE(coordinator->geometryReady());
    EXPECT_EQ(coordinator->activeMirrorViewport.get(), crop);
    // Past the limit of 2 s, so a timer that had not been cancelled would have caused a rebuild.
    executor.advance(3s);
    EXPECT_EQ(rig.capture.starts.size(), 1u);

    // This crop gets no first frame. At 1999 ms the coordinator still waits, and at 2000 ms it
    // rebuilds to get the picture back in step with the viewport.
    coordinator->updateCaptureViewport({0, 0, 0.5, 0.5});
    executor.advance(1999ms);
    EXPECT_EQ(rig.capture.starts.size(), 1u);
    executor.advance(1ms);
    EXPECT_EQ(rig.capture.starts.size(), 2u);
}

// ---- Settings updates ----

class SettingsUpdateTest : public RebuildTest {
protected:
    // Streaming, its first rebuild finished: whatever rebuild follows was asked for later.
    void streamingAndRebuilt() {
        // Ends the first rebuild, which would otherwise take up later requests and hide whether an
        // update had asked for one.
        startRebuilt();
        completeStart(0);
        ASSERT_FALSE(coordinator->isReconfiguringPipeline.get());
        // The handshake has arrived (its last message is the viewport), so counts start here.
        ASSERT_TRUE(pump([&] { return received(MessageType::viewportCommand) >= 1; }));
    }
    std::size_t received(MessageType type) const {
        // Counts what has arrived so far. Tests compare it with an earlier count, since the
        // handshake has already sent some of these types.
        std::size_t count = 0;
        for (const auto& message : sim->messages()) {
            count += message.type() == type ? 1 : 0;
        }
        return count;
    }
    // What the update asked of the pipeline, once the debounce had time to run out.
    enum class Rebuild { none, now, debounced };
    Rebuild rebuildAfter(const HostUSBCoordinator::SettingsMutation& mutate, bool reconfigure) {
        // The three flags are: rebuild asked for by the caller, save deferred, iPad told. A
        // rebuild begun at once shows right after the call, a delayed one only after the delay.
        // Either stays open until its capture start is completed, so the next call of this helper
        // needs that done first.
        coordinator->updateSettings(mutate, reconfigure, false, true);
        if (coordinator->isReconfiguringPipeline.get()) {
            return Rebuild::now;
        }
        executor.advance(HostUSBCoordinator::geometryDebounceDelay);
        return coordinator->isReconfiguringPipeline.get() ? Rebuild::debounced : Rebuild::none;
    }
};

TEST_F(SettingsUpdateTest, AnUpdateThatChangesNothingPublishesSavesAndSendsNothing) {
    streamingAndRebuilt();
    int published = 0;
    const auto token = coordinator->settings.subscribe([&](const HostSettings&) { ++published; });
    const auto saves = rig.defaults.saveCount();
    // Counted by kind: the permission check of the start may still tell its status meanwhile.
    const auto settingsSyncs = received(MessageType::settingsSync);
    const auto workspaceSyncs = received(MessageType::workspaceConfigSync);
    const auto current = coordinator->settings.get();
    // Sets the quality to the value it already has and asks for a rebuild on top. Since nothing
    // has changed, even the request is not followed.
    coordinator->updateSettings([&](HostSettings& s) { s.qualityMode = current.qualityMode; }, true,
                                false, true);
    coordinator->selectDisplayMode(current.displayMode);
    executor.runUntilIdle();
    EXPECT_EQ(published, 0);
    EXPECT_EQ(rig.defaults.saveCount(), saves);
    EXPECT_FALSE(coordinator->isReconfiguringPipeline.get());
    // Anything sent by the two calls would be ahead of what the barrier lets through, so the
    // counts may be compared after it.
    barrier();
    EXPECT_EQ(received(MessageType::settingsSync), settingsSyncs);
    EXPECT_EQ(received(MessageType::workspaceConfigSync), workspaceSyncs);
}

TEST_F(SettingsUpdateTest, ImmediateAndDeferredSavesAndTheSyncsTheyCarry) {
    streamingAndRebuilt();
    const auto saves = rig.defaults.saveCount();
    const auto syncs = received(MessageType::settingsSync);

    // Immediate with sync: saved and sent before the call returns.
    coordinator->updateSettings([](HostSettings& s) { s.linePreviewWidthPt = 4; }, false, false,
                                true);
    // Checked without running the executor, which shows that the save happened within the call.
    EXPECT_EQ(rig.defaults.saveCount(), saves + 1);
    EXPECT_EQ(rig.store.loadSettings().linePreviewWidthPt, 4);
    ASSERT_TRUE(pump([&] { return received(MessageType::settingsSync) == syncs + 1; }));

    // Two deferred updates 50 ms apart: one save, 120 ms after the second, with both.
    coordinator->updateSettings([](HostSettings& s) { s.linePreviewFadeMs = 40; }, false, true,
                                true);
    // The second update comes at 50 ms and starts the delay of 120 ms again: still no save at 169
    // ms, and the single one at 170 ms.
    executor.advance(50ms);
    coordinator->updateSettings([](HostSettings& s) { s.linePreviewFadeMs = 50; }, false, true,
                                true);
    executor.advance(119ms);
    EXPECT_EQ(rig.defaults.saveCount(), saves + 1);
    EXPECT_TRUE(coordinator->hasDeferredSave());
    executor.advance(1ms);
    EXPECT_EQ(rig.defaults.saveCount(), saves + 2);
    EXPECT_EQ(rig.store.loadSettings().linePreviewFadeMs, 50);
    // The two deferred updates also share one sync, sent with their save.
    ASSERT_TRUE(pump([&] { return received(MessageType::settingsSync) == syncs + 2; }));

    // An immediate update in between saves at once and takes the waiting one with it.
    coordinator->updateSettings([](HostSettings& s) { s.linePreviewFadeMs = 60; }, false, true,
                                true);
    // Asks for no sync itself, but the update it takes along did, and that sync is still sent; it
    // is the third one counted at the end.
    coordinator->updateSettings([](HostSettings& s) { s.linePreviewWidthPt = 5; }, false, false,
                                false);
    EXPECT_FALSE(coordinator->hasDeferredSave());
    executor.advance(1s);
    // One save for both changes, and the cancelled timer adds none afterwards.
    EXPECT_EQ(rig.defaults.saveCount(), saves + 3);
    EXPECT_EQ(rig.store.loadSettings().linePreviewFadeMs, 60);

    // The iPad's own line preview: saved later, never echoed back.
    protocol::SettingsSyncPacket preview;
    // The opposite of the host's value, so the packet really changes something.
    preview.linePreviewEnabled = !coordinator->settings.get().linePreviewEnabled;
    sim->send(preview);
    barrier();
    EXPECT_TRUE(coordinator->hasDeferredSave());
    executor.advance(120ms);
    EXPECT_EQ(rig.defaults.saveCount(), saves + 4);
    barrier();
    // The three syncs are the immediate one, the shared one and the one taken along. Sending the
    // iPad's own preview back could undo a change it has made since.
    EXPECT_EQ(received(MessageType::settingsSync), syncs + 3);
}

TEST_F(SettingsUpdateTest, TheWorkspaceDocumentGoesToTheIPadOnlyWhenItChanged) {
    streamingAndRebuilt();
    const auto sent = received(MessageType::workspaceConfigSync);
    const auto revision = coordinator->pencilRevision();
    // A settings-only change leaves the document alone.
    coordinator->updateSettings([](HostSettings& s) { s.strokeSmoothing = 0.5; }, false, false,
                                true);
    // A workspace change sends the document the iPad should see.
    coordinator->updateSettings(
        [](HostSettings& s) { s.workspaceConfig.showPerformanceOverlay ^= true; }, false, false,
        true);
    // The count has risen by one for two updates, so the change of stroke smoothing before did not
    // send the document.
    ASSERT_TRUE(pump([&] { return received(MessageType::workspaceConfigSync) == sent + 1; }));
    EXPECT_EQ(coordinator->pencilRevision(), revision);
    // A workspace change that leaves the iPad's document as it has it sends nothing.
    coordinator->updateSettings(
        [](HostSettings& s) { s.workspaceConfig.sidebarDockSide = core::SidebarDockSide::left; },
        false, false, true);
    // A pencil change counts a revision and syncs the (unchanged) document no more.
    coordinator->updateSettings([](HostSettings& s) { s.pencilShortcuts.version += 1; }, false,
                                false, true);
    // The revision moves with the pencil shortcuts and with nothing else that was changed here.
    EXPECT_EQ(coordinator->pencilRevision(), revision + 1);
    barrier();
    // Four updates and one document: what decides is whether the text the iPad would get differs
    // from the last one sent.
    EXPECT_EQ(received(MessageType::workspaceConfigSync), sent + 1);
}

TEST_F(SettingsUpdateTest, AFailedWorkspaceSendIsRepeatedByTheNextSync) {
    streamingAndRebuilt();
    // Holds the document last sent; later syncs are compared with it.
    ASSERT_TRUE(coordinator->lastClientWorkspace().has_value());
    // The client's writer is closed: the send throws, and nothing counts as sent.
    coordinator->activeClient()->stop();
    auto changed = coordinator->settings.get();
    changed.workspaceConfig.showPerformanceOverlay ^= true;
    coordinator->settings.set(changed);
    coordinator->syncClientWorkspace();
    // Empty and not the new document: remembering a document that never went out would make the
    // next sync believe the iPad has it.
    EXPECT_FALSE(coordinator->lastClientWorkspace().has_value());
}

TEST_F(SettingsUpdateTest, RebuildOrDebounceAsTheChangeNeeds) {
    streamingAndRebuilt();
    ASSERT_EQ(coordinator->settings.get().displayMode, protocol::DisplayMode::mirror);
    // Takes the fit that is not set, so the update is a real change whatever the default is.
    const auto fit =
        coordinator->settings.get().displayPreferences.mirrorFitMode == protocol::MirrorFitMode::fit
            ? protocol::MirrorFitMode::fill
            : protocol::MirrorFitMode::fit;
    // Only the colour of the line preview: no rebuild of any kind.
    EXPECT_EQ(
        rebuildAfter(
            [](HostSettings& s) { s.linePreviewColor = protocol::LinePreviewColorPreset::coral; },
            false),
        Rebuild::none);
    // Asked for by the caller, as the page does for quality and colour.
    EXPECT_EQ(rebuildAfter(
                  [](HostSettings& s) { s.qualityMode = protocol::QualityMode::highDetail; }, true),
              Rebuild::now);
    // The run has to reach its capture and be completed, or the next update would find a rebuild
    // still open and be read as one that began at once.
    ASSERT_TRUE(pump([&] { return rig.capture.starts.size() == 2; }));
    completeStart(1);
    // The mirror's fit picks another source in mirror mode.
    EXPECT_EQ(
        rebuildAfter([fit](HostSettings& s) { s.displayPreferences.mirrorFitMode = fit; }, false),
        Rebuild::now);
    ASSERT_TRUE(pump([&] { return rig.capture.starts.size() == 3; }));
    completeStart(2);
    coordinator->selectDisplayMode(protocol::DisplayMode::extend);
    // Choosing another mode rebuilds without being asked to, and the choice is saved before the
    // call returns.
    EXPECT_TRUE(coordinator->isReconfiguringPipeline.get());
    EXPECT_EQ(rig.store.loadSettings().displayMode, protocol::DisplayMode::extend);
}

TEST_F(SettingsUpdateTest, TheFitOfTheMirrorDoesNotRebuildAnExtendedScreen) {
    streamingAndRebuilt();
    // Only the decision is under test: the mode is switched without a rebuild of its own.
    setMode(protocol::DisplayMode::extend);
    // Again the fit that is not set; the same change leads to a rebuild in mirror mode, so the
    // mode alone makes the difference.
    const auto fit =
        coordinator->settings.get().displayPreferences.mirrorFitMode == protocol::MirrorFitMode::fit
            ? protocol::MirrorFitMode::fill
            : protocol::MirrorFitMode::fit;
    EXPECT_EQ(
        rebuildAfter([fit](HostSettings& s) { s.displayPreferences.mirrorFitMode = fit; }, false),
        Rebuild::none);
}

TEST_F(SettingsUpdateTest, TurningTheExtendedDisplayMakesANewOneAfterTheDebounceOnly) {
    build();
    setMode(protocol::DisplayMode::extend);
    // Both displays are listed from the start, 101 for the first creation and 102 for the turned
    // one, so neither rebuild has to wait for its display.
    rig.displays.list.push_back(listedVirtual(101, "VIRTUAL-101"));
    auto portrait = listedVirtual(102, "VIRTUAL-102");
    // The same place but standing upright, with width and height exchanged.
    portrait.bounds = {1920, 0, 1488, 2266};
    portrait.pixelWidth = 1488;
    portrait.pixelHeight = 2266;
    rig.displays.list.push_back(portrait);
    // Extend tells no viewport: the first rebuild's end is the start to count from.
    startRebuilt();
    completeStart(0);
    ASSERT_EQ(coordinator->ipadPixels(), std::nullopt);
    // One creation so far, in landscape, as the iPad has not told its size.
    ASSERT_EQ(rig.virtualDisplay.creations,
              (std::vector<std::pair<std::int64_t, std::int64_t>>{{2266, 1488}}));

    // The new size alone asks for a new display: through the debounce, not at once.
    EXPECT_EQ(rebuildAfter(
                  [](HostSettings& s) {
                      s.displayPreferences.extendOrientation =
                          protocol::ExtendOrientation::portrait;
                  },
                  false),
              Rebuild::debounced);
    // The delayed rebuild creates a second display, since the size of the existing one no longer
    // fits.
    ASSERT_TRUE(pump([&] { return rig.capture.starts.size() == 2; }));
    EXPECT_EQ(rig.virtualDisplay.creations.back(),
              (std::pair<std::int64_t, std::int64_t>{1488, 2266}));
    EXPECT_EQ(rig.capture.starts[1].request.displayID, 102u);
    EXPECT_EQ(rig.capture.starts[1].request.width, 1488);
    EXPECT_EQ(rig.capture.starts[1].request.height, 2266);
    // The size now in use; a later update is measured against it, so the same orientation again
    // would ask for nothing.
    EXPECT_EQ(coordinator->appliedPixels(), (HostUSBCoordinator::PixelSize{1488, 2266}));
    completeStart(1);
    EXPECT_FALSE(coordinator->sessionIssue.get());
}

TEST_F(SettingsUpdateTest, TheCursorSettingReachesTheCaptureOnlyWhileConnected) {
    build();
    // Flips the setting before there is a client, so there is no capture to pass it on to.
    coordinator->updateSettings([](HostSettings& s) { s.hideCursorWhileDrawing ^= true; }, false,
                                false, false);
    EXPECT_TRUE(rig.capture.desiredShowsCursor.empty());
    coordinator->shutdown();
    coordinator.reset();
    streamingAndRebuilt();
    // Worked out from the present value, as the first part has already flipped the stored one.
    const bool hide = !coordinator->settings.get().hideCursorWhileDrawing;
    coordinator->updateSettings([hide](HostSettings& s) { s.hideCursorWhileDrawing = hide; }, false,
                                false, false);
    ASSERT_FALSE(rig.capture.desiredShowsCursor.empty());
    // The setting says hide and the capture is told show, hence the negation.
    EXPECT_EQ(rig.capture.desiredShowsCursor.back(), !hide);
}

TEST_F(SettingsUpdateTest, LiveObjectsAndAutoStartFollowTheSettings) {
    build();
    makeReady();
    // Starts from a known state: auto-start off and a ready iPad that stays ready.
    coordinator->updateSettings(
        [](HostSettings& s) {
            s.pressurePreset = core::PressureCurvePreset::firm;
            s.autoStartSession = false;
        },
        false, false, false);
    // The tablet got the new curve during the call, without a rebuild or a new session.
    EXPECT_EQ(rig.tablet.pressureCurve(), core::PressureCurve(core::PressureCurvePreset::firm));
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadReady);
    // Turning auto-start on with a ready iPad and no session starts one.
    coordinator->updateSettings([](HostSettings& s) { s.autoStartSession = true; }, false, false,
                                false);
    // The session starts within updateSettings itself, so turning the setting on needs no new
    // attach.
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::starting);
    ASSERT_TRUE(pump([&] { return coordinator->activeClient() != nullptr; }));
}

TEST_F(SettingsUpdateTest, AnIssueIsDismissedOnlyByItsOwnCodeAndDetail) {
    build();
    const SessionIssue issue{SessionIssue::Code::sessionTimeout, "The iPad stopped responding"};
    struct Case {
        std::string code;
        std::optional<std::string> detail;
        bool dismisses;
    };
    // The codes are compared letter by letter: "Session_timeout" with a capital does not dismiss.
    // A missing detail matches nothing.
    for (const auto& c : std::vector<Case>{{"session_timeout", std::nullopt, false},
                                           {"session_timeout", "other", false},
                                           {"capture_failed", issue.detail, false},
                                           {"Session_timeout", issue.detail, false},
                                           {"session_timeout", issue.detail, true}}) {
        SCOPED_TRACE(c.code + " / " + c.detail.value_or("<none>"));
        coordinator->sessionIssue.set(issue);
        // Set again in each round, so a note that was replaced can be told from one left alone.
        coordinator->statusNote.set("before");
        coordinator->dismissSessionIssue(c.code, c.detail);
        EXPECT_EQ(coordinator->sessionIssue.get().has_value(), !c.dismisses);
        EXPECT_EQ(coordinator->statusNote.get(), c.dismisses ? issue.detail : "before");
    }
}

TEST_F(SettingsUpdateTest, WindowVisibilityReschedulesThePermissionPollOnlyWhenItChanges) {
    build();
    // The result says whether the visibility changed; a repeated true is no change and leaves the
    // poll's timer as it is.
    EXPECT_TRUE(coordinator->setSettingsWindowVisible(true));
    EXPECT_FALSE(coordinator->setSettingsWindowVisible(true));
    EXPECT_TRUE(coordinator->settingsWindowVisible());
}

// ---- Telemetry publication ----

TEST_F(SettingsUpdateTest, TelemetryIsPublishedWhileObservedAndTheCountNeverGoesNegative) {
    streamingAndRebuilt();
    // Calls the encoder's packet handler directly, which raises the raw count by one without
    // touching the published value.
    const auto encodeOne = [&] {
        protocol::VideoFramePacket packet;
        rig.encoder->lastRequest().onEncodedPacket(packet);
    };
    encodeOne();
    // The first observer sees the current values at once.
    coordinator->addTelemetryObserver();
    EXPECT_EQ(coordinator->telemetry.encodedFrameCount.get(), 1u);
    coordinator->addTelemetryObserver();
    encodeOne();
    // Values are published every 250 ms while someone observes: the second frame is still missing
    // at 249 ms and there at 250 ms.
    executor.advance(249ms);
    EXPECT_EQ(coordinator->telemetry.encodedFrameCount.get(), 1u);
    executor.advance(1ms);
    EXPECT_EQ(coordinator->telemetry.encodedFrameCount.get(), 2u);
    // One of two observers gone: still published.
    coordinator->removeTelemetryObserver();
    encodeOne();
    executor.advance(250ms);
    EXPECT_EQ(coordinator->telemetry.encodedFrameCount.get(), 3u);
    // The last one gone, and one more removal than additions.
    coordinator->removeTelemetryObserver();
    // One removal too many. If the count went to -1, the next observer would bring it to 0 and
    // publishing would not start again.
    coordinator->removeTelemetryObserver();
    EXPECT_EQ(coordinator->telemetryObserverCount(), 0);
    EXPECT_FALSE(coordinator->isTelemetryTaskRunning());
    encodeOne();
    executor.advance(1s);
    // The frame encoded while nobody observes is counted internally, but not published.
    EXPECT_EQ(coordinator->telemetry.encodedFrameCount.get(), 3u);
    // A single new observer starts it again, so the count really was 0.
    coordinator->addTelemetryObserver();
    // The new observer gets 4 at once, which includes the frame from the time without observers.
    EXPECT_EQ(coordinator->telemetry.encodedFrameCount.get(), 4u);
    EXPECT_TRUE(coordinator->isTelemetryTaskRunning());
    coordinator->shutdown();
    EXPECT_FALSE(coordinator->isTelemetryTaskRunning());
}

TEST_F(SettingsUpdateTest, DropsCountTheEncoderRetiredEncodersAndTheQueueOnlyWithAClient) {
    build();
    // Drops and a bit rate are there, but no client: the published number must stay 0, as it
    // describes a session.
    rig.encoder->dropped = 5;
    rig.encoder->setAppliedBitrate(42);
    coordinator->addTelemetryObserver();
    EXPECT_EQ(coordinator->telemetry.droppedVideoFrames.get(), 0u);
    coordinator->removeTelemetryObserver();
    coordinator->shutdown();
    coordinator.reset();

    // The session's first rebuild would retire the counter of an earlier one.
    rig.encoder->dropped = 0;
    rig.encoder->setAppliedBitrate(std::nullopt);
    streamingAndRebuilt();
    rig.encoder->dropped = 5;
    // Without an applied bit rate the encoder's counter is not its session's.
    rig.encoder->setAppliedBitrate(std::nullopt);
    coordinator->publishTelemetry();
    // The client's own queue may have dropped frames as well. Their number is read and not assumed
    // to be zero.
    const auto queueDrops = coordinator->activeClient()->droppedVideoFrames();
    EXPECT_EQ(coordinator->telemetry.droppedVideoFrames.get(), queueDrops);
    rig.encoder->setAppliedBitrate(42);
    coordinator->publishTelemetry();
    // With an applied bit rate the encoder's 5 drops count in addition to those of the queue.
    EXPECT_EQ(coordinator->telemetry.droppedVideoFrames.get(), queueDrops + 5);
    // A rebuild retires the encoder with its drops, and they keep counting.
    coordinator->schedulePipelineReconfigure();
    executor.runUntilIdle();
    // The new encoder begins its own count. The total is the queue's drops plus the 5 kept from
    // the retired encoder plus these 2, so the number shown does not fall when the pipeline is
    // rebuilt.
    rig.encoder->dropped = 2;
    coordinator->publishTelemetry();
    EXPECT_EQ(coordinator->telemetry.droppedVideoFrames.get(),
              coordinator->activeClient()->droppedVideoFrames() + 5 + 2);
}

} // namespace
} // namespace slatewick::session
