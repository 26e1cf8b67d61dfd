#include "shell/update/UpdateService.hpp"

#include "platform/fake/ManualExecutor.hpp"
#include "platform/update/fake/FakeUpdater.hpp"
#include "shell/update/UpdateStrings.hpp"

#include <gtest/gtest.h>

namespace slatewick::shell::update {
namespace {

using Event = UpdateServiceEvent;
using Kind = Event::Kind;
using platform::update::FakeUpdater;
using platform::update::UpdateChoice;
using platform::update::UpdateRelease;
using platform::update::UpdaterError;
using platform::update::UpdaterErrorCode;
using platform::update::UpdateStage;

struct Rig {
    explicit Rig(InformationDictionary information =
                     makeInformationDictionary(UpdateConstants::builtIn(), "1.2.0", "41"))
        : service(
              executor,
              [this](platform::update::UpdaterDelegate& delegate, std::vector<std::uint8_t> key) {
                  ++created;
                  givenKey = key;
                  auto fake = std::make_unique<FakeUpdater>(delegate);
                  fake->startError = startError;
                  updater = fake.get();
                  return fake;
              },
              UpdateService::TestValues{UpdateConstants::builtIn(), std::move(information)}) {
        service.setOnEvent([this](const Event& event) { events.push_back(event); });
    }

    platform::ManualExecutor executor;
    std::optional<UpdaterError> startError;
    int created = 0;
    std::vector<std::uint8_t> givenKey;
    FakeUpdater* updater = nullptr;
    std::vector<Event> events;
    UpdateService service;
};

UpdaterError layerError(UpdaterErrorCode code, std::string description = "text") {
    return {std::string(platform::update::updaterErrorDomain), static_cast<int>(code),
            std::move(description)};
}

TEST(UpdateServiceTest, StartReportsTheThreePropertiesInOrderAndOnlyOnce) {
    Rig rig;
    ASSERT_FALSE(rig.service.startUpdater());
    ASSERT_EQ(rig.created, 1);
    EXPECT_EQ(rig.givenKey.size(), 32u);
    EXPECT_EQ(rig.events, (std::vector<Event>{Event::canCheck(true), Event::automaticChecks(true),
                                              Event::lastChecked(std::nullopt)}));
    EXPECT_FALSE(rig.service.startUpdater());
    EXPECT_EQ(rig.created, 1);
    EXPECT_EQ(rig.updater->startCount, 1);
}

TEST(UpdateServiceTest, ChangedConfigurationCreatesNoUpdater) {
    auto information = makeInformationDictionary(UpdateConstants::builtIn(), "1.2.0", "41");
    information[informationKey::publicKey] = "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB=";
    Rig rig(information);
    const auto error = rig.service.startUpdater();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->description, localizedUpdateText("update.invalid_configuration"));
    EXPECT_EQ(rig.created, 0);
    EXPECT_FALSE(rig.service.isStarted());
    rig.service.requestCheck();
    rig.service.setAutomaticChecks(false);
    EXPECT_TRUE(rig.events.empty());
}

TEST(UpdateServiceTest, FailedStartLeavesTheServiceUnstarted) {
    Rig rig;
    rig.startError = layerError(UpdaterErrorCode::feedUntrusted, "no start");
    EXPECT_EQ(rig.service.startUpdater(), rig.startError);
    EXPECT_FALSE(rig.service.isStarted());
    rig.startError.reset();
    EXPECT_FALSE(rig.service.startUpdater());
    EXPECT_TRUE(rig.service.isStarted());
    EXPECT_EQ(rig.created, 2);
}

TEST(UpdateServiceTest, OperationsReachTheUpdaterOnceStarted) {
    Rig rig;
    ASSERT_FALSE(rig.service.startUpdater());
    rig.events.clear();
    rig.service.requestCheck();
    rig.service.setAutomaticChecks(false);
    EXPECT_EQ(rig.updater->checkCount, 1);
    EXPECT_EQ(rig.events, std::vector<Event>{Event::automaticChecks(false)});
}

TEST(UpdateServiceTest, LayerReportsBecomeEvents) {
    const UpdateRelease release{.displayVersion = "1.3.0"};
    const std::pair<const char*,
                    std::pair<void (*)(platform::update::UpdaterDelegate&, const UpdateRelease&),
                              std::vector<Event>>>
        cases[] = {
            {"check allowed",
             {[](auto& d, auto&) { EXPECT_TRUE(d.mayPerformUpdateCheck()); },
              {Event::of(Kind::checking)}}},
            {"found",
             {[](auto& d, auto& r) { d.didFindValidUpdate(r); }, {Event::available("1.3.0")}}},
            {"not found",
             {[](auto& d, auto&) { d.didNotFindUpdate(); }, {Event::of(Kind::upToDate)}}},
            {"download",
             {[](auto& d, auto& r) { d.willDownloadUpdate(r); }, {Event::of(Kind::downloading)}}},
            {"download cancelled",
             {[](auto& d, auto&) { d.userDidCancelDownload(); }, {Event::of(Kind::cancelled)}}},
            {"extracted",
             {[](auto& d, auto& r) { d.didExtractUpdate(r); }, {Event::of(Kind::readyToInstall)}}},
            {"installing",
             {[](auto& d, auto& r) { d.willInstallUpdate(r); }, {Event::of(Kind::readyToInstall)}}},
            {"skipped",
             {[](auto& d, auto& r) { d.userDidMakeChoice(UpdateChoice::skip, r); },
              {Event::of(Kind::cancelled)}}},
            {"install chosen",
             {[](auto& d, auto& r) { d.userDidMakeChoice(UpdateChoice::install, r); }, {}}},
            {"dismissed",
             {[](auto& d, auto& r) { d.userDidMakeChoice(UpdateChoice::dismiss, r); }, {}}},
            {"shown, not downloaded",
             {[](auto& d, auto& r) { d.willShowUpdate(r, UpdateStage::notDownloaded); },
              {Event::available("1.3.0")}}},
            {"shown, downloaded",
             {[](auto& d, auto& r) { d.willShowUpdate(r, UpdateStage::downloaded); },
              {Event::available("1.3.0"), Event::of(Kind::readyToInstall)}}},
            {"abort, nothing found",
             {[](auto& d, auto&) {
                  d.didAbortWithError(layerError(UpdaterErrorCode::noUpdateFound));
              },
              {Event::of(Kind::upToDate)}}},
            {"abort, installation cancelled",
             {[](auto& d, auto&) {
                  d.didAbortWithError(layerError(UpdaterErrorCode::installationCancelled));
              },
              {Event::of(Kind::cancelled)}}},
            {"abort, other code",
             {[](auto& d, auto&) {
                  d.didAbortWithError(layerError(UpdaterErrorCode::downloadFailed, "lost"));
              },
              {Event::failed("lost")}}},
            {"abort, same code in another domain",
             {[](auto& d, auto&) {
                  d.didAbortWithError({"elsewhere", 1001, "odd"});
              },
              {Event::failed("odd")}}},
            {"cycle finished",
             {[](auto& d, auto&) { d.didFinishUpdateCycle(std::nullopt); },
              {Event::of(Kind::finished), Event::canCheck(true)}}},
            {"cycle finished with an error",
             {[](auto& d, auto&) {
                  d.didFinishUpdateCycle(layerError(UpdaterErrorCode::feedUnavailable, "offline"));
              },
              {Event::failed("offline"), Event::of(Kind::finished), Event::canCheck(true)}}},
        };
    for (const auto& [name, row] : cases) {
        Rig rig;
        ASSERT_FALSE(rig.service.startUpdater());
        rig.events.clear();
        row.first(rig.updater->delegate, release);
        EXPECT_EQ(rig.events, row.second) << name;
    }
}

TEST(UpdateServiceTest, VettingAnswersWithTheUntrustedReleaseError) {
    Rig rig;
    ASSERT_FALSE(rig.service.startUpdater());
    const auto refusal = rig.updater->delegate.shouldProceed(UpdateRelease{});
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->description, localizedUpdateText("update.untrusted_release"));
    EXPECT_EQ(rig.updater->delegate.feedURL(), UpdateConstants::builtIn().feedURL);
}

TEST(UpdateServiceTest, EventsWithoutAHandlerAreDropped) {
    Rig rig;
    rig.service.setOnEvent(nullptr);
    ASSERT_FALSE(rig.service.startUpdater());
    EXPECT_TRUE(rig.updater->delegate.mayPerformUpdateCheck());
    EXPECT_TRUE(rig.events.empty());
}

} // namespace
} // namespace slatewick::shell::update
