/*
 * Drives UpdateChecker with a fake service and an executor that runs when told to, so no updater
 * or network takes part. Events sent through the service fold into one UpdateState, and the tests
 * compare that whole state, the menu item and the dictionary made from it. In the other direction
 * they count the requests the checker passes on to the service. A checker has to be started before
 * it forwards requests or shows a menu item.
 */
#include "shell/update/UpdateChecker.hpp"

#include "platform/fake/ManualExecutor.hpp"
#include "shell/update/fake/FakeUpdateService.hpp"

#include <gtest/gtest.h>

namespace slatewick::shell::update {
namespace {

using Event = UpdateServiceEvent;
using Kind = Event::Kind;
using Status = UpdateState::Status;

const UpdateState::Date someDate = UpdateState::Date(std::chrono::seconds(1798207500));

// A checker that has already started, ready for events. The executor and service are declared
// before the checker that refers to them, so they are built first and destroyed last.
struct Rig {
    Rig() {
        // Set before startUpdates, because these are the events for the start itself. They leave
        // the checker in the state that startedState() describes.
        service.eventsDuringStart = {Event::canCheck(true), Event::automaticChecks(false),
                                     Event::lastChecked(std::nullopt)};
        checker.startUpdates();
    }
    platform::ManualExecutor executor;
    FakeUpdateService service;
    UpdateChecker checker{executor, service};
};

// The state right after a Rig is built. Expected states start from here, so a test names only what
// its events changed.
UpdateState startedState() {
    UpdateState state;
    state.supported = true;
    state.canCheckForUpdates = true;
    return state;
}

// Version and error default to absent, so an expected state also demands that a stale version or
// message was cleared.
UpdateState with(Status status, std::optional<std::string> version = std::nullopt,
                 std::optional<std::string> error = std::nullopt) {
    auto state = startedState();
    state.status = status;
    state.availableVersion = std::move(version);
    state.errorMessage = std::move(error);
    return state;
}

// One step of the fold: the events in before set the scene, event is the one under test, and
// expected and menu describe the result.
struct EventCase {
    const char* name;
    std::vector<Event> before;
    Event event;
    UpdateState expected;
    std::optional<UpdateMenuItem> menu;
};

const UpdateMenuItem enabledItem{"menu.check_updates", true};
const UpdateMenuItem disabledItem{"menu.check_updates", false};

TEST(UpdateCheckerTest, EveryServiceEventFoldsIntoStateAndMenuItem) {
    // These expected states change flags or a date that with() has no parameter for, so they are
    // completed by hand.
    auto lastChecked = startedState();
    lastChecked.lastCheckedAt = someDate;
    auto automatic = with(Status::error, std::nullopt, "boom");
    automatic.automaticallyChecks = true;
    auto cannotCheck = with(Status::upToDate);
    cannotCheck.canCheckForUpdates = false;
    auto errorCannotCheck = with(Status::error, std::nullopt, "boom");
    errorCannotCheck.canCheckForUpdates = false;

    // The menu item is disabled in two situations, while a check runs and while the service cannot
    // check; downloading leaves it enabled. The finished rows show that this event turns checking
    // into idle but leaves a found release or an error alone.
    const EventCase cases[] = {
        {"available after checking",
         {Event::of(Kind::checking)},
         Event::available("1.3.0"),
         with(Status::available, "1.3.0"),
         enabledItem},
        {"available after an error",
         {Event::failed("boom")},
         Event::available("1.3.0"),
         with(Status::available, "1.3.0"),
         enabledItem},
        {"failed after available",
         {Event::available("1.3.0")},
         Event::failed("boom"),
         with(Status::error, std::nullopt, "boom"),
         enabledItem},
        {"automatic checks keep an error",
         {Event::failed("boom")},
         Event::automaticChecks(true),
         automatic,
         enabledItem},
        {"cannot check while up to date",
         {Event::of(Kind::upToDate)},
         Event::canCheck(false),
         cannotCheck,
         disabledItem},
        {"can-check change keeps an error",
         {Event::failed("boom"), Event::canCheck(true)},
         Event::canCheck(false),
         errorCannotCheck,
         disabledItem},
        {"last checked date", {}, Event::lastChecked(someDate), lastChecked, enabledItem},
        {"last checked date removed",
         {Event::lastChecked(someDate)},
         Event::lastChecked(std::nullopt),
         startedState(),
         enabledItem},
        {"checking clears a version",
         {Event::available("1.3.0")},
         Event::of(Kind::checking),
         with(Status::checking),
         disabledItem},
        {"checking clears an error",
         {Event::failed("boom")},
         Event::of(Kind::checking),
         with(Status::checking),
         disabledItem},
        {"up to date",
         {Event::of(Kind::checking)},
         Event::of(Kind::upToDate),
         with(Status::upToDate),
         enabledItem},
        {"downloading keeps the version",
         {Event::available("1.3.0")},
         Event::of(Kind::downloading),
         with(Status::downloading, "1.3.0"),
         enabledItem},
        {"downloading without a version",
         {Event::failed("boom")},
         Event::of(Kind::downloading),
         with(Status::downloading),
         enabledItem},
        {"ready to install keeps the version",
         {Event::available("1.3.0"), Event::of(Kind::downloading)},
         Event::of(Kind::readyToInstall),
         with(Status::readyToInstall, "1.3.0"),
         enabledItem},
        {"cancelled",
         {Event::available("1.3.0")},
         Event::of(Kind::cancelled),
         with(Status::idle),
         enabledItem},
        {"finished ends a stuck check",
         {Event::of(Kind::checking)},
         Event::of(Kind::finished),
         with(Status::idle),
         enabledItem},
        {"finished keeps a found release",
         {Event::available("1.3.0")},
         Event::of(Kind::finished),
         with(Status::available, "1.3.0"),
         enabledItem},
        {"finished keeps an error",
         {Event::failed("boom")},
         Event::of(Kind::finished),
         with(Status::error, std::nullopt, "boom"),
         enabledItem},
    };
    for (const auto& row : cases) {
        // A new rig for each row, so that no state carries over from the row before.
        Rig rig;
        for (const auto& event : row.before) {
            rig.service.send(event);
        }
        rig.service.send(row.event);
        const auto state = rig.checker.currentState();
        EXPECT_EQ(state, row.expected) << row.name;
        EXPECT_EQ(UpdateChecker::menuItem(state), row.menu) << row.name;
    }
}

TEST(UpdateCheckerTest, MenuItemIsHiddenUntilTheServiceStarted) {
    platform::ManualExecutor executor;
    FakeUpdateService service;
    UpdateChecker checker(executor, service);
    EXPECT_FALSE(UpdateChecker::menuItem(checker.currentState()));
}

// Follows a start that fails, one that succeeds and one that is redundant.
TEST(UpdateCheckerTest, StartsOnceAndShowsAFailedStart) {
    platform::ManualExecutor executor;
    FakeUpdateService service;
    service.startError = platform::update::UpdaterError{"d", 1, "not configured"};
    UpdateChecker checker(executor, service);
    checker.startUpdates();
    // A failed start leaves supported at its default of false and shows the service's message as
    // an ordinary error.
    auto expected = UpdateState{};
    expected.status = Status::error;
    expected.errorMessage = "not configured";
    EXPECT_EQ(checker.currentState(), expected);
    EXPECT_FALSE(service.onEvent) << "the handler is removed after a failed start";

    service.startError.reset();
    checker.startUpdates();
    EXPECT_TRUE(checker.currentState().supported);
    checker.startUpdates();
    // The failed and the successful start reach the service; the third call does not, because the
    // checker is already running.
    EXPECT_EQ(service.startCount, 2);
    // The handler is set for the first start, removed when that fails, and set again for the
    // second.
    EXPECT_EQ(service.handlerChanges, 3);
}

TEST(UpdateCheckerTest, ChecksOnlyWhenItCanAndKeepsAPendingRelease) {
    Rig rig;
    rig.checker.checkForUpdates();
    EXPECT_EQ(rig.checker.currentState().status, Status::checking);
    // The service has sent no event since the first check, so it is the checker's own checking
    // status that holds the second request back.
    rig.checker.checkForUpdates();
    EXPECT_EQ(rig.service.checkCount, 1) << "no second check while one runs";

    rig.service.send(Event::available("1.3.0"));
    // A check is allowed while a release is on offer, and the count rises to 2, but the state
    // keeps showing the release and does not fall back to checking.
    rig.checker.checkForUpdates();
    EXPECT_EQ(rig.checker.currentState(), with(Status::available, "1.3.0"));
    EXPECT_EQ(rig.service.checkCount, 2);

    rig.service.send(Event::canCheck(false));
    rig.checker.checkForUpdates();
    EXPECT_EQ(rig.service.checkCount, 2);

    // This checker was not started, so neither request may get through to its service.
    platform::ManualExecutor executor;
    FakeUpdateService unstarted;
    UpdateChecker idle(executor, unstarted);
    idle.checkForUpdates();
    idle.setAutomaticallyChecks(true);
    EXPECT_EQ(unstarted.checkCount, 0);
    EXPECT_TRUE(unstarted.automaticChecksRequests.empty());
}

TEST(UpdateCheckerTest, AutomaticChecksChangeOnlyThroughTheService) {
    Rig rig;
    rig.checker.setAutomaticallyChecks(false);
    EXPECT_TRUE(rig.service.automaticChecksRequests.empty()) << "already off";
    // The request goes to the service, but the state waits for the service's own event. What the
    // user sees is therefore the setting in force and not the one asked for.
    rig.checker.setAutomaticallyChecks(true);
    EXPECT_EQ(rig.service.automaticChecksRequests, std::vector<bool>{true});
    EXPECT_FALSE(rig.checker.currentState().automaticallyChecks) << "until the service says so";
    rig.service.send(Event::automaticChecks(true));
    EXPECT_TRUE(rig.checker.currentState().automaticallyChecks);
}

TEST(UpdateCheckerTest, ObserversHearOnlyRealChanges) {
    Rig rig;
    int changes = 0;
    const auto subscription = rig.checker.state().subscribe([&](const UpdateState&) { ++changes; });
    // Three events give one change: the second repeats the first, and finished leaves an available
    // release as it is.
    rig.service.send(Event::available("1.3.0"));
    rig.service.send(Event::available("1.3.0"));
    rig.service.send(Event::of(Kind::finished));
    // Observers are told through the executor, so the count is read after its queue has run.
    rig.executor.runUntilIdle();
    EXPECT_EQ(changes, 1);
}

TEST(UpdateCheckerTest, EventsAfterTheCheckerIsGoneDoNothing) {
    platform::ManualExecutor executor;
    FakeUpdateService service;
    auto checker = std::make_unique<UpdateChecker>(executor, service);
    checker->startUpdates();
    // The service outlives the checker here, so an event can still arrive. Nothing may be queued
    // for the destroyed checker.
    checker.reset();
    service.send(Event::available("1.3.0"));
    EXPECT_EQ(executor.pendingCount(), 0u);
}

TEST(UpdateCheckerTest, StateDictionaryLeavesAbsentFieldsOut) {
    EXPECT_EQ(UpdateChecker::stateDictionary(UpdateState{}),
              protocol::json::Json::parse(R"({"status":"idle","automaticallyChecks":false,
                  "canCheckForUpdates":false,"supported":false})"));
    auto full = with(Status::available, "1.3.0");
    // The extra 750 milliseconds are cut off and not rounded: the expected text ends in 00
    // seconds, where rounding would give 01.
    full.lastCheckedAt =
        UpdateState::Date(std::chrono::seconds(1798207500) + std::chrono::milliseconds(750));
    full.automaticallyChecks = true;
    EXPECT_EQ(UpdateChecker::stateDictionary(full),
              protocol::json::Json::parse(R"({"status":"available","automaticallyChecks":true,
                  "canCheckForUpdates":true,"supported":true,"availableVersion":"1.3.0",
                  "lastCheckedAt":"2026-12-25T14:05:00Z"})"));
    EXPECT_EQ(UpdateChecker::stateDictionary(with(Status::error, std::nullopt, "boom"))
                  .at("errorMessage"),
              "boom");
}

TEST(UpdateCheckerTest, StatusRawValuesRoundTrip) {
    // Lists the statuses by hand, so a status added later has to be added here as well.
    for (const auto status : {Status::idle, Status::checking, Status::upToDate, Status::available,
                              Status::downloading, Status::readyToInstall, Status::error}) {
        EXPECT_EQ(statusFromRawValue(rawValue(status)), status);
    }
    // The match is case-sensitive: the raw value is "idle", so a capital letter makes it unknown.
    EXPECT_FALSE(statusFromRawValue("Idle"));
    EXPECT_FALSE(statusFromRawValue(""));
}

} // namespace
} // namespace slatewick::shell::update
