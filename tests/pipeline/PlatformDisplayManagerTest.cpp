#include "pipeline/PlatformDisplayManager.hpp"
#include "platform/display/fake/FakeDisplayListBackend.hpp"
#include "platform/fake/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace slatewick::pipeline {
namespace {

using namespace std::chrono_literals;
using platform::display::MonitorDescription;

MonitorDescription monitor(std::uint32_t id, std::optional<std::string> uuid, bool main = false) {
    MonitorDescription m;
    m.id = id;
    m.uuid = std::move(uuid);
    m.x = id * 100.0;
    m.width = 1920;
    m.height = 1080;
    m.pixelWidth = 1920;
    m.pixelHeight = 1080;
    m.isMain = main;
    return m;
}

struct Fixture {
    platform::ManualExecutor executor;
    platform::display::FakeDisplayListBackend backend;
    int nextRandom = 0;
    std::vector<std::pair<std::string, std::string>> resolved;
    int topologyChanges = 0;
    int willChanges = 0;
    std::unique_ptr<PlatformDisplayManager> manager;

    void start() {
        manager = std::make_unique<PlatformDisplayManager>(backend, executor, [this] {
            return "00000000-0000-4000-8000-00000000000" + std::to_string(++nextRandom);
        });
        manager->setOnUUIDResolved([this](const std::string& temporary, const std::string& uuid) {
            // Reported only once the list carries the real UUID.
            EXPECT_TRUE(manager->displayForUUID(uuid).has_value());
            resolved.emplace_back(temporary, uuid);
        });
        manager->setOnTopologyChange([this] { ++topologyChanges; });
        manager->setOnTopologyWillChange([this] { ++willChanges; });
    }
};

const std::string firstTemporary = "SESSION-00000000-0000-4000-8000-000000000001";

TEST(PlatformDisplayManagerTest, ListsMonitorsAndFindsMainAndByUUID) {
    Fixture f;
    f.backend.list = {monitor(7, "AAA"), monitor(9, "BBB", true)};
    f.start();
    const auto list = f.manager->displays();
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[0].displayID, 7U);
    EXPECT_EQ(list[0].bounds, (core::DisplayRect{700, 0, 1920, 1080}));
    EXPECT_EQ(list[0].scaleFactor, 1.0);
    EXPECT_EQ(f.manager->mainDisplay()->uuid, "BBB");
    EXPECT_EQ(f.manager->displayForUUID("AAA")->displayID, 7U);
    EXPECT_FALSE(f.manager->displayForUUID("aaa").has_value());
}

TEST(PlatformDisplayManagerTest, PixelCountsFollowTheBoundsAndScaleNeverBelowOne) {
    struct Case {
        double width, height;
        std::int64_t pixelWidth, pixelHeight;
        std::int64_t expectedWidth, expectedHeight;
        double expectedScale;
    };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, 1920, 1080, 1}, {1440, 900, 2880, 1800, 2880, 1800, 2},
        {1080, 1920, 1920, 1080, 1080, 1920, 1}, // rotated: mode wider than the bounds
        {0, 0, 640, 480, 640, 480, 1},           {1920, 1080, 960, 540, 960, 540, 1},
    };
    for (const auto& c : cases) {
        Fixture f;
        auto m = monitor(1, "U");
        m.width = c.width;
        m.height = c.height;
        m.pixelWidth = c.pixelWidth;
        m.pixelHeight = c.pixelHeight;
        f.backend.list = {m};
        f.start();
        const auto d = f.manager->displays().at(0);
        EXPECT_EQ(d.pixelWidth, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(d.pixelHeight, c.expectedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(d.scaleFactor, c.expectedScale) << c.width << "x" << c.height;
    }
}

TEST(PlatformDisplayManagerTest, TemporaryIDIsKeptUntilTheUUIDIsReadableThenReported) {
    Fixture f;
    f.backend.list = {monitor(1, "MAIN", true), monitor(2, std::nullopt)};
    f.start();
    EXPECT_EQ(f.manager->displays().at(1).uuid, firstTemporary);
    EXPECT_EQ(firstTemporary.size(), 44U);

    // The retry finds it still without a UUID: same id, no change, and no second retry.
    f.executor.advance(500ms);
    EXPECT_EQ(f.manager->displays().at(1).uuid, firstTemporary);
    EXPECT_EQ(f.topologyChanges, 0);
    const int reads = f.backend.readCount;
    f.executor.advance(5s);
    EXPECT_EQ(f.backend.readCount, reads);

    // A later refresh schedules a new retry; this time the UUID is there.
    f.manager->refreshDisplays();
    f.backend.list[1].uuid = "LATE";
    f.executor.advance(499ms);
    EXPECT_TRUE(f.resolved.empty());
    f.executor.advance(1ms);
    EXPECT_EQ(f.resolved,
              (std::vector<std::pair<std::string, std::string>>{{firstTemporary, "LATE"}}));
    EXPECT_EQ(f.topologyChanges, 1);
    EXPECT_EQ(f.manager->displays().at(1).uuid, "LATE");
}

TEST(PlatformDisplayManagerTest, TemporaryIDsAreFreshUpperCaseVersion4UUIDs) {
    platform::ManualExecutor executor;
    platform::display::FakeDisplayListBackend backend;
    backend.list = {monitor(1, std::nullopt), monitor(2, std::nullopt)};
    PlatformDisplayManager manager(backend, executor);
    const auto list = manager.displays();
    const std::regex form(
        "SESSION-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    EXPECT_TRUE(std::regex_match(list.at(0).uuid, form)) << list.at(0).uuid;
    EXPECT_TRUE(std::regex_match(list.at(1).uuid, form)) << list.at(1).uuid;
    EXPECT_NE(list.at(0).uuid, list.at(1).uuid);
}

TEST(PlatformDisplayManagerTest, DisplayThatLeavesLosesItsTemporaryID) {
    Fixture f;
    f.backend.list = {monitor(1, "MAIN", true), monitor(2, std::nullopt)};
    f.start();
    f.backend.list.pop_back();
    f.manager->refreshDisplays();
    f.backend.list.push_back(monitor(2, std::nullopt));
    f.manager->refreshDisplays();
    EXPECT_EQ(f.manager->displays().at(1).uuid, "SESSION-00000000-0000-4000-8000-000000000002");
    EXPECT_TRUE(f.resolved.empty());
}

TEST(PlatformDisplayManagerTest, CreatedDisplayStartsUnderATemporaryIDThatTheRetryResolves) {
    Fixture f;
    f.backend.list = {monitor(1, "MAIN", true)};
    f.start();
    f.manager->noteCreatedDisplay(5);
    f.backend.list.push_back(monitor(5, "VIRTUAL"));
    f.backend.notices.changed();
    EXPECT_EQ(f.manager->displays().at(1).uuid, firstTemporary);
    EXPECT_EQ(f.topologyChanges, 1);
    f.executor.advance(500ms);
    EXPECT_EQ(f.resolved,
              (std::vector<std::pair<std::string, std::string>>{{firstTemporary, "VIRTUAL"}}));
    EXPECT_EQ(f.manager->displays().at(1).uuid, "VIRTUAL");
    EXPECT_EQ(f.topologyChanges, 2);

    // Already listed under its own UUID: noting it again hides nothing.
    f.manager->noteCreatedDisplay(5);
    f.manager->refreshDisplays();
    EXPECT_EQ(f.manager->displays().at(1).uuid, "VIRTUAL");
}

TEST(PlatformDisplayManagerTest, NoticesCallTheOwnerAndEndNoticesAlwaysReRead) {
    Fixture f;
    f.backend.list = {monitor(1, "MAIN", true)};
    f.start();
    const int reads = f.backend.readCount;
    f.backend.notices.willChange();
    EXPECT_EQ(f.willChanges, 1);
    EXPECT_EQ(f.backend.readCount, reads);
    f.backend.notices.changed();
    EXPECT_EQ(f.backend.readCount, reads + 1);
    EXPECT_EQ(f.topologyChanges, 1);
}

TEST(PlatformDisplayManagerTest, ObserversHearEveryChangedListAndEveryEmptyOne) {
    Fixture f;
    f.backend.list = {monitor(1, "MAIN", true)};
    f.start();
    std::vector<std::size_t> heard;
    auto subscription = f.manager->observableDisplays().subscribe(
        [&](const std::vector<ActiveDisplayInfo>& list) { heard.push_back(list.size()); });
    const struct {
        std::vector<MonitorDescription> listed;
        std::vector<std::size_t> heard;
    } steps[] = {
        {{monitor(1, "MAIN", true)}, {}},
        {{monitor(1, "MAIN", true), monitor(2, "SECOND")}, {2}},
        {{}, {2, 0}},
        // Empty again: still reported.
        {{}, {2, 0, 0}},
        {{monitor(1, "MAIN", true)}, {2, 0, 0, 1}},
        {{monitor(1, "MAIN", true)}, {2, 0, 0, 1}},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        f.backend.list = steps[i].listed;
        f.manager->refreshDisplays();
        f.executor.runUntilIdle();
        EXPECT_EQ(heard, steps[i].heard) << "step " << i;
    }
}

TEST(PlatformDisplayManagerTest, RetryQueuedBeforeTheManagerWentDoesNothing) {
    Fixture f;
    f.backend.list = {monitor(1, std::nullopt)};
    f.start();
    f.manager.reset();
    EXPECT_FALSE(static_cast<bool>(f.backend.notices.changed));
    const int reads = f.backend.readCount;
    f.executor.advance(1s);
    EXPECT_EQ(f.backend.readCount, reads);
}

} // namespace
} // namespace slatewick::pipeline
