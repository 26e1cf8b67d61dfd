/*
 * Checks a store of observable counters, readings and permission flags that announces its changes
 * through an executor. Writes queue their notices, so a group of writes is followed by
 * runUntilIdle before the expectations look. The two permission flags are written in one call but
 * announced separately, and subscribeToChanges adds one listener over all the values.
 */
#include "session/HostTelemetryStore.hpp"
#include "platform/fake/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace slatewick::session {
namespace {

TEST(HostTelemetryStoreTest, StartsAtZeroAndNotifiesOnlyChangedFlags) {
    platform::ManualExecutor executor;
    HostTelemetryStore store(executor);
    EXPECT_EQ(store.droppedVideoFrames.get(), 0u);
    EXPECT_EQ(store.encodedFrameCount.get(), 0u);
    EXPECT_EQ(store.penPacketCount.get(), 0u);
    EXPECT_EQ(store.lastPressure.get(), 0.0F);
    EXPECT_EQ(store.lastMappedPressure.get(), 0.0F);
    EXPECT_EQ(store.lastRollDeg.get(), 0.0);
    EXPECT_FALSE(store.hasPostEventAccess.get());
    EXPECT_FALSE(store.isAXTrusted.get());

    std::vector<bool> postEvents;
    std::vector<bool> trusted;
    const auto a = store.hasPostEventAccess.subscribe([&](bool v) { postEvents.push_back(v); });
    const auto b = store.isAXTrusted.subscribe([&](bool v) { trusted.push_back(v); });

    // Both flags already hold false, so neither subscriber may hear of it.
    store.updatePermissionFlags(false, false);
    executor.runUntilIdle();
    EXPECT_TRUE(postEvents.empty());
    EXPECT_TRUE(trusted.empty());

    store.updatePermissionFlags(true, false);
    executor.runUntilIdle();
    EXPECT_EQ(postEvents, std::vector<bool>{true});
    EXPECT_TRUE(trusted.empty());

    store.updatePermissionFlags(true, true);
    // A repeated call with the same values: each list still ends up with one entry.
    store.updatePermissionFlags(true, true);
    executor.runUntilIdle();
    EXPECT_EQ(postEvents, std::vector<bool>{true});
    EXPECT_EQ(trusted, std::vector<bool>{true});
}

TEST(HostTelemetryStoreTest, ChangeNoticeCoversEveryFieldUntilCancelled) {
    platform::ManualExecutor executor;
    HostTelemetryStore store(executor);
    int notices = 0;
    auto subscription = store.subscribeToChanges([&] { ++notices; });

    store.droppedVideoFrames.set(1);
    store.encodedFrameCount.set(2);
    store.penPacketCount.set(3);
    store.lastPressure.set(0.5F);
    store.lastMappedPressure.set(0.25F);
    store.lastRollDeg.set(90.0);
    store.updatePermissionFlags(true, true);
    // Already 3, so no notice: six numeric fields and two flags make the 8 expected.
    store.penPacketCount.set(3);
    executor.runUntilIdle();
    EXPECT_EQ(notices, 8);

    store.lastRollDeg.set(45.0);
    // The notice for 45.0 is still queued here, and cancelling has to drop it too.
    subscription.cancel();
    executor.runUntilIdle();
    EXPECT_EQ(notices, 8);
}

} // namespace
} // namespace slatewick::session
