#include "pipeline/PlatformVirtualDisplayController.hpp"
#include "platform/display/virtual/fake/FakeVirtualDisplayBackend.hpp"
#include "platform/fake/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace slatewick::pipeline {
namespace {

using platform::display::FakeVirtualDisplayBackend;
using Report = std::pair<std::uint32_t, std::uint64_t>;

class PlatformVirtualDisplayControllerTest : public ::testing::Test {
protected:
    PlatformVirtualDisplayControllerTest() {
        auto owned = std::make_unique<FakeVirtualDisplayBackend>();
        backend = owned.get();
        state = backend->state;
        controller = std::make_unique<PlatformVirtualDisplayController>(main, std::move(owned));
        controller->setOnUnexpectedTermination([this](std::uint32_t id, std::uint64_t generation) {
            reports.emplace_back(id, generation);
        });
    }

    std::vector<std::uint32_t> live() {
        const std::lock_guard lock(state->mutex);
        return state->live;
    }

    // The report crosses the controller's queue before it reaches the main thread.
    void waitForMainWork(std::size_t posts = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (main.pendingCount() < posts && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(main.pendingCount(), posts);
    }

    platform::ManualExecutor main;
    FakeVirtualDisplayBackend* backend = nullptr;
    std::shared_ptr<FakeVirtualDisplayBackend::State> state;
    std::unique_ptr<PlatformVirtualDisplayController> controller;
    std::vector<Report> reports;
};

TEST_F(PlatformVirtualDisplayControllerTest, MakesTheNativeModeAndPublishesItsHandle) {
    std::vector<std::optional<VirtualDisplayHandle>> published;
    auto subscription = controller->activeHandlePublisher().subscribe(
        [&](const std::optional<VirtualDisplayHandle>& h) { published.push_back(h); });
    std::vector<VirtualDisplayHandle> created;
    controller->setOnDisplayCreated([&](const VirtualDisplayHandle& h) { created.push_back(h); });
    const auto handle = controller->createDisplay(800, 601, 60.0);
    // Told at once, before any queued work runs.
    EXPECT_EQ(created, std::vector<VirtualDisplayHandle>{handle});
    EXPECT_EQ(handle.pixelWidth, 1000);
    EXPECT_EQ(handle.pixelHeight, 720);
    EXPECT_EQ(handle.logicalWidth, 1000);
    EXPECT_EQ(handle.uuid.size(), std::string("SESSION-").size() + 36);
    EXPECT_EQ(live(), std::vector<std::uint32_t>{handle.displayID});
    main.runUntilIdle();
    EXPECT_EQ(published, (std::vector<std::optional<VirtualDisplayHandle>>{handle}));
}

TEST_F(PlatformVirtualDisplayControllerTest, FailedCreationLeavesNoDisplay) {
    controller->createDisplay(2732, 2048, 60.0);
    state->failuresLeft = 1;
    int created = 0;
    controller->setOnDisplayCreated([&](const VirtualDisplayHandle&) { ++created; });
    try {
        controller->createDisplay(2048, 1536, 60.0);
        FAIL() << "creation should fail";
    } catch (const VirtualDisplayError& error) {
        EXPECT_EQ(error.code(), VirtualDisplayError::Code::creationFailed);
        EXPECT_FALSE(error.reason().empty()) << "the backend's reason reaches the user";
    }
    EXPECT_TRUE(live().empty()) << "the previous display is gone before the new one is tried";
    EXPECT_FALSE(controller->activeHandle());
    EXPECT_EQ(created, 0);
    EXPECT_EQ(controller->generation(), 2u);
}

TEST_F(PlatformVirtualDisplayControllerTest, TerminationOfTheLiveDisplayIsReportedOnce) {
    const auto handle = controller->createDisplay(2732, 2048, 60.0);
    backend->terminate(handle.displayID);
    backend->terminate(handle.displayID);
    waitForMainWork(2);
    main.runUntilIdle();
    EXPECT_EQ(reports, (std::vector<Report>{{handle.displayID, 1}}));
    EXPECT_EQ(controller->generation(), 2u);
    EXPECT_FALSE(controller->activeHandle());
    EXPECT_TRUE(live().empty());
}

TEST_F(PlatformVirtualDisplayControllerTest, ReportsOfDroppedDisplaysAreIgnored) {
    struct Case {
        const char* name;
        void (*drop)(PlatformVirtualDisplayController&);
    };
    const Case cases[] = {
        {"replaced",
         [](PlatformVirtualDisplayController& c) {
             c.createDisplay(2048, 1536, 60.0);
         }},
        {"destroyed",
         [](PlatformVirtualDisplayController& c) {
             c.destroyDisplay();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reports.clear();
        const auto first = controller->createDisplay(2732, 2048, 60.0);
        backend->terminate(first.displayID);
        waitForMainWork();
        c.drop(*controller);
        main.runUntilIdle();
        EXPECT_TRUE(reports.empty());
    }
}

TEST_F(PlatformVirtualDisplayControllerTest, NothingRunsAfterTheControllerIsGone) {
    const auto handle = controller->createDisplay(2732, 2048, 60.0);
    backend->terminate(handle.displayID);
    waitForMainWork();
    controller.reset();
    EXPECT_TRUE(live().empty());
    main.runUntilIdle();
    EXPECT_TRUE(reports.empty());
}

} // namespace
} // namespace slatewick::pipeline
