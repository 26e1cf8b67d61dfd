// Device presence, standby presence and the permission poll of the coordinator on the manual
// executor's virtual clock, with usbmuxd's event stream and the standby links faked.

#include "session/HostUSBCoordinator.hpp"

#include "CoordinatorTestSupport.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "transport/DisplayTransportError.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace slatewick::session {
namespace {

using namespace std::chrono_literals;
using protocol::DeviceIdentityPacket;
using protocol::MessageType;
using testing::CoordinatorRig;
using transport::DisplayTransportError;
using transport::USBMuxDevice;

// The ids 7 and 9 give the two iPads a fixed order in the tests that attach both; the serial
// numbers are what resumeSerial is compared with.
const USBMuxDevice first{7, "SERIAL-7", "USB"};
const USBMuxDevice second{9, "SERIAL-9", "USB"};
const DeviceIdentityPacket identity{"iPad14,5", 2732, 2048};

// Fixture whose coordinator is made by build() and not by the constructor, so that a test can
// first change stored settings, permissions or the answers of the standby links. Two gates hold
// worker threads: `connects` stops a session start inside its connect, `checkGate` stops a
// permission check.
class PresenceTest : public ::testing::Test {
protected:
    PresenceTest() {
        // A session start gets as far as the connect, which waits for the test.
        rig.provider =
            [this](transport::USBMuxClient&, std::int64_t,
                   protocol::WorkspaceConfigSyncPacket) -> HostUSBCoordinator::ClientPtr {
            // The gate is closed unless a test opens it, so a started session stays in phase
            // starting for as long as needed. Once let through, the connect fails, so these tests
            // run without a client.
            connects.wait();
            throw DisplayTransportError::disconnected();
        };
        checkGate.setOpen(true);
        rig.permissionProvider = [this] {
            // Counted before the gate, so a check held on its worker already shows in `checks`.
            // The permissions are read behind the gate: a held check reports what is set when it
            // is released.
            ++checks;
            checkGate.wait();
            const std::lock_guard lock(permissionsLock);
            return permissions;
        };
    }
    // Both gates open first, so that no worker stays blocked on a member of this fixture while the
    // coordinator, and after it the members, are destroyed.
    ~PresenceTest() override {
        connects.setOpen(true);
        checkGate.setOpen(true);
        coordinator.reset();
    }

    // The flag goes through the store, as a setting saved earlier would, and therefore has to be
    // written before rig.build() creates the coordinator. The other stored settings are kept.
    void build(bool autoStart = false) {
        auto stored = rig.store.loadSettings();
        stored.autoStartSession = autoStart;
        rig.store.saveSettings(stored);
        coordinator = rig.build();
    }
    // Runs due executor work until the predicate holds. Needed where a result comes from a real
    // worker thread, which moving the virtual clock does not hurry.
    bool pump(const std::function<bool()>& predicate) {
        return testing::pumpUntil([this] { executor.runUntilIdle(); }, predicate);
    }
    // The coordinator opened its standby link number `index` (from 0).
    std::shared_ptr<testing::RecordingStandbySocket> link(std::size_t index) {
        // Both conditions are needed: the link was opened, and the coordinator has taken it as its
        // own. Closed links stay in the record, so index 1 is the second link opened since the
        // last reset.
        if (!pump([&] {
                return rig.standbyLinks.count() > index && coordinator->hasStandbyLink();
            })) {
            return nullptr;
        }
        // A record pairs the device id with the socket.
        return rig.standbyLinks.at(index).second;
    }
    // The lock is needed because the provider copies the snapshot on a worker thread.
    void setPermissions(HostUSBCoordinator::PermissionSnapshot snapshot) {
        const std::lock_guard lock(permissionsLock);
        permissions = snapshot;
    }

    // Member order matters: the executor is declared first and so destroyed last, after the rig
    // and the coordinator that run on it and on its clock.
    platform::ManualExecutor executor;
    CoordinatorRig rig{executor, executor.clock()};
    testing::Gate connects;
    // Open unless a test holds a permission check on its worker.
    testing::Gate checkGate;
    std::mutex permissionsLock;
    // Screen recording first, then the accessibility trust and the event posting access. All
    // granted unless a test says otherwise.
    HostUSBCoordinator::PermissionSnapshot permissions{true, {true, true}};
    // Atomic, as the provider counts on a worker while the tests read on their own thread.
    std::atomic<int> checks{0};
    std::shared_ptr<HostUSBCoordinator> coordinator;
};

TEST_F(PresenceTest, AnAttachedIPadIsProbedAndItsIdentityMakesItReadyOrStartsASession) {
    for (const bool autoStart : {false, true}) {
        SCOPED_TRACE(autoStart);
        // The rig outlives each round's coordinator; without the reset, link(0) would give the
        // link of the round before.
        rig.standbyLinks.reset();
        build(autoStart);
        ASSERT_TRUE(coordinator->isWatchingDevices());
        rig.deviceEvents.attach(first);
        const auto standby = link(0);
        ASSERT_NE(standby, nullptr);
        EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadUSBOnly);
        EXPECT_EQ(coordinator->statusNote.get(), "iPad detected over USB-C");
        EXPECT_EQ(coordinator->attachedDevices.get(), std::vector<USBMuxDevice>{first});

        // An opened link is told two things unasked: that this is a standby link, and the
        // workspace document with this computer's name in it.
        const auto sent = standby->sentMessages();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0].type(), MessageType::sessionStandby);
        const auto document = core::WorkspaceConfig::decode(
            sent[1].getIf<protocol::WorkspaceConfigSyncPacket>()->configJSON);
        EXPECT_EQ(document.hostName(), "Test Desk");

        standby->deliver(identity);
        // The identity answers the probe. Without auto-start the iPad is then ready and waits;
        // with it the session start follows at once and stays in phase starting at the closed
        // connect gate.
        const auto due = autoStart ? SessionPhase::starting : SessionPhase::ipadReady;
        ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == due; }));
        EXPECT_EQ(coordinator->connectedDeviceModelName.get(), "iPad Pro 12.9\" (M2)");
        EXPECT_EQ(coordinator->ipadPixels(), (HostUSBCoordinator::PixelSize{2732, 2048}));
        EXPECT_EQ(coordinator->isSessionRequested(), autoStart);
        EXPECT_EQ(coordinator->statusNote.get(),
                  autoStart ? "Connecting to iPad #7 over USB-C…" : "iPad ready over USB-C");
        coordinator->shutdown();
    }
}

TEST_F(PresenceTest, ASilentIPadFailsItsProbeAfterFiveSecondsAndIsRetriedTwoSecondsLater) {
    build();
    rig.deviceEvents.attach(first);
    const auto silent = link(0);
    ASSERT_NE(silent, nullptr);
    // The limit is exact: 4999 ms after the attach the probe still stands, and one millisecond
    // later its link is closed and a retry is pending.
    executor.advance(4999ms);
    EXPECT_EQ(coordinator->standbyDevice(), first);
    executor.advance(1ms);
    EXPECT_TRUE(silent->isClosed());
    EXPECT_EQ(coordinator->statusNote.get(), "Waiting for iPad standby");
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadUSBOnly);
    EXPECT_FALSE(coordinator->standbyDevice());
    EXPECT_TRUE(coordinator->hasStandbyRetry());

    // An identity on the link the deadline already gave up is of no use.
    silent->deliver(identity);
    // The pause is exact as well: counted from the attach, there is still one link at 6999 ms and
    // the second comes at 7000 ms.
    executor.advance(1999ms);
    EXPECT_EQ(rig.standbyLinks.count(), 1u);
    executor.advance(1ms);
    const auto retried = link(1);
    ASSERT_NE(retried, nullptr);
    retried->deliver(identity);
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::ipadReady; }));

    // The iPad application quitting closes the link: the probe starts over after its pause.
    retried->closeNow();
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::ipadUSBOnly; }));
    EXPECT_EQ(coordinator->statusNote.get(), "Waiting for iPad standby");
    // The same 2 s pause applies to a link that closed after it had been ready, not just to a
    // probe that timed out.
    executor.advance(2s);
    EXPECT_NE(link(2), nullptr);
}

// A refused port only means that the application on the iPad is not open, so the note alone tells
// it. A daemon that cannot be reached is also raised as a session issue.
TEST_F(PresenceTest, AProbeThatCannotConnectShowsWhyAndRaisesOnlyUsbmuxdTrouble) {
    struct Case {
        const char* name;
        DisplayTransportError error;
        std::string note;
        bool raisesIssue;
    };
    const std::vector<Case> cases{
        {"refused", DisplayTransportError::usbmuxdConnectRefused(24360, 3),
         "iPad #7 control port 24360 refused (code 3) — open Slatewick Nova on iPad", false},
        {"no daemon", DisplayTransportError::connectFailed(61),
         "Cannot reach the usbmuxd service (errno 61). usbmuxd is not running: plug the iPad "
         "in, or start it with: sudo systemctl start usbmuxd",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.standbyLinks.setRefusal(c.error);
        build();
        rig.deviceEvents.attach(first);
        ASSERT_TRUE(pump([&] { return coordinator->statusNote.get() == c.note; }));
        EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadUSBOnly);
        EXPECT_EQ(coordinator->sessionIssue.get().has_value(), c.raisesIssue);
        // Backing off: the retry is due at one instant, not spinning before it.
        EXPECT_TRUE(coordinator->hasStandbyRetry());
        // Probes are counted here because a refused one leaves no link behind; that is also why
        // link(0) below is the link of the retry.
        const auto probes = coordinator->standbyProbeCount();
        executor.advance(1999ms);
        EXPECT_EQ(coordinator->standbyProbeCount(), probes);
        // Lifted before the last millisecond, so that the retry itself succeeds without the iPad
        // being attached anew.
        rig.standbyLinks.setRefusal(std::nullopt);
        executor.advance(1ms);
        EXPECT_EQ(coordinator->standbyProbeCount(), probes + 1);
        ASSERT_NE(link(0), nullptr);
        coordinator->shutdown();
        rig.standbyLinks.reset();
    }
}

TEST_F(PresenceTest, TwoIPadsAreProbedInTurnByDeviceIdAndOneRetryWaitsForTheEarlierOfThem) {
    build();
    rig.deviceEvents.attach(first);
    ASSERT_NE(link(0), nullptr);
    rig.deviceEvents.attach(second);
    ASSERT_TRUE(pump([&] { return coordinator->attachedDevices.get().size() == 2; }));
    // A new iPad does not take the link from one being probed.
    EXPECT_EQ(coordinator->standbyDevice(), first);
    // Uses up the 5 s the first iPad has for its answer.
    executor.advance(5s);
    // The first one failed: the other one at once.
    ASSERT_NE(link(1), nullptr);
    EXPECT_EQ(rig.standbyLinks.at(1).first, second.deviceID);
    coordinator->shutdown();

    // Both refused, the first one a second before the other: a single retry, due when the
    // first may be tried again.
    rig.standbyLinks.reset();
    rig.standbyLinks.setRefusal(DisplayTransportError::usbmuxdConnectRefused(24360, 3));
    build();
    rig.deviceEvents.attach(first);
    ASSERT_TRUE(pump([&] { return coordinator->hasStandbyRetry(); }));
    // The first iPad was refused at 0 s and may be tried again at 2 s, the second is refused at 1
    // s and would be due at 3 s. The one retry has to be set for 2 s.
    executor.advance(1s);
    rig.deviceEvents.attach(second);
    // No standby device together with a pending retry means that the second iPad's probe has been
    // refused as well.
    ASSERT_TRUE(pump([&] {
        return coordinator->attachedDevices.get().size() == 2 && coordinator->hasStandbyRetry() &&
               !coordinator->standbyDevice();
    }));
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::ipadUSBOnly);
    rig.standbyLinks.setRefusal(std::nullopt);
    // Now at 1.999 s and still waiting; the next millisecond probes iPad 7, though iPad 9 was the
    // last to fail.
    executor.advance(999ms);
    EXPECT_FALSE(coordinator->standbyDevice());
    executor.advance(1ms);
    EXPECT_EQ(coordinator->standbyDevice(), first);
}

TEST_F(PresenceTest, UnpluggingDuringTheProbeOrTheConnectWaitsForTheNextIPad) {
    for (const bool connecting : {false, true}) {
        SCOPED_TRACE(connecting);
        rig.standbyLinks.reset();
        build(connecting);
        // The faked link for this device answers with the identity by itself, so no test step is
        // needed to reach the phase that is due.
        rig.standbyLinks.answerAs(first.deviceID, identity);
        rig.deviceEvents.attach(first);
        const auto due = connecting ? SessionPhase::starting : SessionPhase::ipadReady;
        ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == due; }));
        // Subscribed only now, so the list holds just the notes that the detach causes.
        std::vector<std::string> notes;
        auto subscription = coordinator->statusNote.subscribe(
            [&](const std::string& note) { notes.push_back(note); });

        rig.deviceEvents.detach(first.deviceID);
        ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::noIPad; }));
        EXPECT_TRUE(rig.standbyLinks.at(0).second->isClosed());
        EXPECT_FALSE(coordinator->hasConnectAttempt());
        EXPECT_FALSE(coordinator->isSessionRequested());
        EXPECT_TRUE(coordinator->attachedDevices.get().empty());
        EXPECT_FALSE(coordinator->connectedDeviceModelName.get());
        // An interrupted connect is reported first and the waiting note follows. An iPad that was
        // merely ready has nothing to report, so the waiting note comes alone.
        if (connecting) {
            EXPECT_EQ(notes, (std::vector<std::string>{"USB device disconnected",
                                                       HostUSBCoordinator::waitingForIPadNote}));
            // The session was the user's: it comes back with the iPad.
            EXPECT_EQ(coordinator->resumeSerial(), first.serialNumber);
        } else {
            EXPECT_EQ(notes, std::vector<std::string>{HostUSBCoordinator::waitingForIPadNote});
        }
        // Still pending after the interrupted connect, so the next iPad starts a session without
        // being asked.
        EXPECT_EQ(coordinator->autoStartPending(), connecting);
        coordinator->shutdown();
    }
}

TEST_F(PresenceTest, AFailingEventStreamForgetsTheIPadsAndTheSessionResumesOnTheOneInUse) {
    build();
    rig.standbyLinks.answerAs(second.deviceID, identity);
    rig.deviceEvents.attach(second);
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::ipadReady; }));
    coordinator->startSession();
    ASSERT_EQ(coordinator->sessionPhase.get(), SessionPhase::starting);
    // Makes sure the worker is really blocked inside the connect when the event stream fails, so
    // that the attempt has to be abandoned and is not just finished.
    ASSERT_TRUE(pump([&] { return connects.waiters() == 1; }));

    rig.deviceEvents.fail("usbmuxd restarted");
    ASSERT_TRUE(pump([&] { return coordinator->sessionIssue.get().has_value(); }));
    EXPECT_EQ(coordinator->sessionIssue.get(),
              (SessionIssue{SessionIssue::Code::usbmuxUnavailable,
                            DisplayTransportError::usbmuxdError("usbmuxd restarted").what()}));
    EXPECT_EQ(coordinator->statusNote.get(), "Waiting for the usbmuxd service…");
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::noIPad);
    EXPECT_TRUE(coordinator->attachedDevices.get().empty());
    // All devices are forgotten, so the serial number is what remains to recognise the iPad by
    // when it is announced again.
    EXPECT_EQ(coordinator->resumeSerial(), second.serialNumber);
    // The abandoned connect gives way to the standby links that follow.
    connects.letThrough();
    // The stream is opened again one second after its failure: still the first opening at 999 ms,
    // the second at 1000 ms.
    executor.advance(999ms);
    EXPECT_EQ(rig.deviceEvents.openCount(), 1);
    executor.advance(1ms);
    EXPECT_EQ(rig.deviceEvents.openCount(), 2);
    // The daemon accepting the new stream ends the outage, before any iPad is announced.
    rig.deviceEvents.listen();
    ASSERT_TRUE(pump([&] { return !coordinator->sessionIssue.get(); }));
    EXPECT_EQ(coordinator->statusNote.get(), HostUSBCoordinator::waitingForIPadNote);
    EXPECT_EQ(coordinator->resumeSerial(), second.serialNumber);

    // The daemon reports both iPads again; the link moves to the one the session was on.
    rig.deviceEvents.attach(first);
    // iPad 7 is announced first and gets the link, although the session was on iPad 9.
    ASSERT_TRUE(pump([&] { return coordinator->standbyDevice() == first; }));
    rig.deviceEvents.attach(second);
    // Normally a newly attached iPad leaves the link with the one being probed. The one with the
    // resume serial takes it over, and its identity lets the session start without another
    // startSession().
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::starting; }));
    EXPECT_EQ(coordinator->connectedDevice(), second);
    EXPECT_FALSE(coordinator->sessionIssue.get());
}

TEST_F(PresenceTest, TheModelCacheKeepsTheSixteenLatestIPadsAndWritesOnlyChanges) {
    platform::MemoryDefaultsStore cacheDefaults;
    rig.modelCacheDefaults = &cacheDefaults;
    build();
    coordinator->recordDeviceIdentity(identity, std::string("S0"));
    // Read after the first write, so the same model for the same serial number must add nothing to
    // it.
    const auto writes = cacheDefaults.setCount();
    coordinator->recordDeviceIdentity(identity, std::string("S0"));
    EXPECT_EQ(cacheDefaults.setCount(), writes);

    // With S0 in place, S1 to S16 make 17 entries, one above the limit; the oldest, S0, has to go.
    for (int i = 1; i <= 16; ++i) {
        coordinator->recordDeviceIdentity(
            {"iPad13," + std::to_string(i), std::nullopt, std::nullopt}, "S" + std::to_string(i));
    }
    EXPECT_FALSE(coordinator->cachedModelIdentifier("S0"));
    EXPECT_EQ(coordinator->cachedModelIdentifier("S1"), "iPad13,1");
    EXPECT_EQ(coordinator->cachedModelIdentifier("S16"), "iPad13,16");
    // The list runs from the newest to the oldest: S16 in front, S1 at the back.
    const auto recent = cacheDefaults.array(HostUSBCoordinator::modelCacheRecentKey);
    ASSERT_TRUE(recent);
    ASSERT_EQ(recent->size(), 16u);
    EXPECT_EQ(recent->front(), platform::DefaultsValue("S16"));
    EXPECT_EQ(recent->back(), platform::DefaultsValue("S1"));

    // A recent list naming serials the dictionary lacks, and a dictionary with a value that
    // is not a string: the next write keeps only what stands.
    cacheDefaults.set(HostUSBCoordinator::modelCacheRecentKey,
                      platform::DefaultsValue::Array{"GONE", "S16"});
    // S17 goes in front, GONE is dropped for having no model, and S16 moves to index 1. The size
    // of 16 shows that serials the list had lost but the dictionary still knows are kept.
    coordinator->recordDeviceIdentity(identity, std::string("S17"));
    EXPECT_EQ(cacheDefaults.array(HostUSBCoordinator::modelCacheRecentKey)->at(1),
              platform::DefaultsValue("S16"));
    EXPECT_EQ(cacheDefaults.array(HostUSBCoordinator::modelCacheRecentKey)->size(), 16u);
    cacheDefaults.set(HostUSBCoordinator::modelCacheKey,
                      platform::DefaultsValue::Dictionary{{"S17", std::int64_t{5}}});
    // The value 5 is no model name, so the lookup gives nothing. The write for S18 then leaves the
    // entry out, and S18 is the one that remains.
    EXPECT_FALSE(coordinator->cachedModelIdentifier("S17"));
    coordinator->recordDeviceIdentity(identity, std::string("S18"));
    EXPECT_EQ(cacheDefaults.dictionary(HostUSBCoordinator::modelCacheKey)->size(), 1u);

    // Sizes outside 2 to 16384 pixels are not the iPad's.
    coordinator->recordDeviceIdentity({"iPad14,5", 1, 2048}, std::nullopt);
    // 16385 is just above the upper bound, as 1 in the call before is just below the lower one.
    // The size of the last full identity stays.
    coordinator->recordDeviceIdentity({"iPad14,5", 2048, 16385}, std::nullopt);
    EXPECT_EQ(coordinator->ipadPixels(), (HostUSBCoordinator::PixelSize{2732, 2048}));
}

TEST_F(PresenceTest, TheIPadSeesThisComputersNameOrItsHostName) {
    struct Case {
        std::string computer;
        std::string host;
        std::string shown;
    };
    // A name of blanks counts as none. "   " falls back to the host name, where the ending .LOCAL
    // is cut off whatever its case; with both names blank the fixed text is left.
    const std::vector<Case> cases{
        {"Studio Desk", "ignored", "Studio Desk"},
        {"   ", "studio.LOCAL", "studio"},
        {"", " \n", "Linux computer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        rig.computerName = c.computer;
        rig.processHostName = c.host;
        build();
        EXPECT_EQ(coordinator->currentClientWorkspaceConfig().hostName(), c.shown);
        coordinator.reset();
    }
}

TEST_F(PresenceTest, ThePermissionPollSlowsDownWhileNothingChangesAndSpeedsUpOnAChange) {
    // Screen recording is missing from the start, which keeps the poll running for the intervals
    // measured below.
    setPermissions({false, {true, true}});
    build();
    // Runs the due check and waits for its result; false when it was not due at `after`.
    const auto checkDueAfter = [&](std::chrono::milliseconds after) {
        // Advancing to one millisecond before the due time catches a check that comes early. The
        // last millisecond then starts it, and the pump waits until its result is in, as the next
        // interval depends on the count of unchanged results.
        const int before = checks.load();
        executor.advance(after - 1ms);
        if (checks.load() != before || coordinator->hasPermissionCheck()) {
            return false;
        }
        executor.advance(1ms);
        return pump(
            [&] { return checks.load() == before + 1 && !coordinator->hasPermissionCheck(); });
    };
    // Main window hidden: three checks 15 s apart, then every minute.
    for (const auto interval : {15s, 15s, 15s, 60s, 60s}) {
        ASSERT_TRUE(checkDueAfter(interval));
    }
    EXPECT_EQ(coordinator->unchangedChecks(), 5);

    // Shown: 1.5 s while the user may be changing them, after four unchanged checks 5 s.
    coordinator->setSettingsWindowVisible(true);
    // The five unchanged checks made while hidden still count, so showing the window begins with
    // the slow 5 s step and not with 1.5 s.
    EXPECT_EQ(coordinator->permissionPollInterval(), std::chrono::nanoseconds(5s));
    setPermissions({false, {false, false}});
    ASSERT_TRUE(checkDueAfter(5s));
    // Losing the input permissions is a change, so the count starts again and the fast interval
    // returns.
    EXPECT_EQ(coordinator->unchangedChecks(), 0);
    // With 0, 1, 2 and 3 unchanged checks the next one comes after 1.5 s, from 4 on after 5 s:
    // four short intervals, then long ones, six checks in all.
    for (const auto interval : {1500ms, 1500ms, 1500ms, 1500ms, 5000ms, 5000ms}) {
        ASSERT_TRUE(checkDueAfter(interval));
    }
    EXPECT_EQ(coordinator->unchangedChecks(), 6);

    // Everything granted and no session: no poll at all.
    setPermissions({true, {false, true}});
    // One of the two input flags is enough here: event posting is permitted while the trust is
    // missing, and the poll still stops.
    ASSERT_TRUE(checkDueAfter(5s));
    EXPECT_FALSE(coordinator->hasPermissionPoll());
    EXPECT_TRUE(coordinator->hasScreenRecordingPermission.get());
}

TEST_F(PresenceTest, DuringASessionThePollRunsEveryFiveSecondsAndACheckAskedForMeanwhileRunsOnce) {
    rig.standbyLinks.answerAs(first.deviceID, identity);
    build(true);
    // All permissions are granted and no session runs, so there is nothing to poll for until the
    // session starts.
    EXPECT_FALSE(coordinator->hasPermissionPoll());
    rig.deviceEvents.attach(first);
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::starting; }));
    EXPECT_EQ(coordinator->permissionPollInterval(), std::chrono::nanoseconds(5s));
    ASSERT_TRUE(coordinator->hasPermissionPoll());

    // A check the session start asked for may still be on its worker; count from after it.
    ASSERT_TRUE(pump([&] { return !coordinator->hasPermissionCheck(); }));

    // Revoked while the session starts: it ends with the issue that says so. The poll's check
    // is held on its worker so that the two asked for meanwhile certainly find it running.
    setPermissions({false, {true, true}});
    const int before = checks.load();
    // Closed before the clock moves, so the check that falls due at 5 s cannot finish before the
    // two further requests are made.
    checkGate.setOpen(false);
    executor.advance(5s);
    ASSERT_TRUE(coordinator->hasPermissionCheck());
    coordinator->checkPermissions();
    coordinator->checkPermissions();
    checkGate.setOpen(true);
    ASSERT_TRUE(pump(
        [&] { return coordinator->sessionIssue.get() == SessionIssue::screenRecordingRevoked(); }));
    // The poll's check plus one more: both requests made during the running check are served by a
    // single follow-up, so the count rises by 2 and not by 3.
    EXPECT_EQ(checks.load(), before + 2);
    EXPECT_EQ(coordinator->statusNote.get(), SessionIssue::screenRecordingRevoked().detail);
    EXPECT_FALSE(coordinator->isSessionRequested());
    EXPECT_FALSE(coordinator->hasPermissionCheck());
}

TEST_F(PresenceTest, AnIssueIsDismissedOnlyByItsCodeAndDetailAndLeavesItsTextAsTheNote) {
    build();
    const SessionIssue shown{SessionIssue::Code::captureFailed, "Capture stopped"};
    struct Case {
        std::string code;
        std::optional<std::string> detail;
        bool dismissed;
    };
    // A missing detail does not match just any text; code and detail both have to be equal. The
    // matching case comes last, because a dismissal leaves its text in the note and the cases
    // before it expect a different note.
    const std::vector<Case> cases{
        {"capture_failed", std::nullopt, false},
        {"capture_failed", "Another text", false},
        {"encoder_failed", "Capture stopped", false},
        {"capture_failed", "Capture stopped", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code + " " + c.detail.value_or("(none)"));
        coordinator->sessionIssue.set(shown);
        coordinator->dismissSessionIssue(c.code, c.detail);
        EXPECT_EQ(coordinator->sessionIssue.get().has_value(), !c.dismissed);
        EXPECT_EQ(coordinator->statusNote.get() == shown.detail, c.dismissed);
    }
}

TEST_F(PresenceTest, AChangedTrustRestartsTheWindowTitleTrackingOfABrowserInFrontOnly) {
    struct Case {
        const char* bundleID;
        bool trustChanges;
        std::vector<std::int32_t> observed;
    };
    // 4242 is the process id the rig's monitor reports for the application in front.
    const std::vector<Case> cases{
        {"org.mozilla.firefox", true, {4242}},
        {"org.mozilla.firefox", false, {}},
        {"com.example.paint", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bundleID) + (c.trustChanges ? " changed" : " unchanged"));
        rig.monitor.app.bundleIdentifier = c.bundleID;
        build();
        // The start of the coordinator may have observed the browser already; what counts is what
        // the changed permission adds.
        rig.monitor.observedBrowsers.clear();
        // Input stays permitted either way: event posting stands in for the trust.
        coordinator->applyPermissionStatus({true, {!c.trustChanges, true}});
        EXPECT_EQ(rig.monitor.observedBrowsers, c.observed);
        EXPECT_EQ(coordinator->telemetry.isAXTrusted.get(), !c.trustChanges);
    }
}

TEST_F(PresenceTest, AnotherIPadComingAndGoingLeavesTheSessionAndItsNoteAlone) {
    rig.standbyLinks.answerAs(first.deviceID, identity);
    build(true);
    rig.deviceEvents.attach(first);
    ASSERT_TRUE(pump([&] { return coordinator->sessionPhase.get() == SessionPhase::starting; }));
    const auto note = coordinator->statusNote.get();
    // Counted after the session has started, so a probe of the second iPad would show as a
    // difference.
    const auto probes = coordinator->standbyProbeCount();
    rig.deviceEvents.attach(second);
    ASSERT_TRUE(pump([&] { return coordinator->attachedDevices.get().size() == 2; }));
    rig.deviceEvents.detach(second.deviceID);
    ASSERT_TRUE(pump([&] { return coordinator->attachedDevices.get().size() == 1; }));
    EXPECT_EQ(coordinator->statusNote.get(), note);
    EXPECT_EQ(coordinator->standbyProbeCount(), probes);
    EXPECT_EQ(coordinator->sessionPhase.get(), SessionPhase::starting);
}

TEST_F(PresenceTest, ARepeatedAttachKeepsTheBackOffAndAChangedDeviceIsProbedAtOnce) {
    rig.standbyLinks.setRefusal(DisplayTransportError::usbmuxdConnectRefused(24360, 3));
    build();
    rig.deviceEvents.attach(first);
    ASSERT_TRUE(pump([&] { return coordinator->hasStandbyRetry(); }));
    // From here on a link would succeed, so an empty standbyDevice() below means that no link was
    // tried.
    rig.standbyLinks.setRefusal(std::nullopt);
    const auto probes = coordinator->standbyProbeCount();

    rig.deviceEvents.attach(first);
    // The repeated attach does count as a probe round, but that round finds the iPad still backing
    // off: it opens no link and leaves the retry pending.
    ASSERT_TRUE(pump([&] { return coordinator->standbyProbeCount() > probes; }));
    EXPECT_FALSE(coordinator->standbyDevice());
    EXPECT_TRUE(coordinator->hasStandbyRetry());

    // The same device id with another serial number is another iPad, and the back-off of the
    // previous one does not hold for it.
    const USBMuxDevice replugged{first.deviceID, "SERIAL-NEW", "USB"};
    rig.deviceEvents.attach(replugged);
    ASSERT_TRUE(pump([&] { return coordinator->standbyDevice() == replugged; }));
    EXPECT_NE(link(0), nullptr);
}

} // namespace
} // namespace slatewick::session
