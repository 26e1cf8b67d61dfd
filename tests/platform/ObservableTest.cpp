#include "platform/Observable.hpp"
#include "platform/fake/ManualExecutor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

using slatewick::platform::ManualExecutor;
using slatewick::platform::Observable;
using slatewick::platform::Subscription;

TEST(ObservableTest, NotifiesOnlyChangesInOrderOnTheExecutor) {
    ManualExecutor executor;
    Observable<std::string> note(executor, "Waiting for USB-C iPad…");
    std::vector<std::string> seen;
    Subscription subscription = note.subscribe([&](const std::string& v) { seen.push_back(v); });

    EXPECT_FALSE(note.set("Waiting for USB-C iPad…"));
    EXPECT_TRUE(note.set("iPad detected over USB-C"));
    EXPECT_FALSE(note.set("iPad detected over USB-C"));
    EXPECT_TRUE(note.set("Waiting for USB-C iPad…"));
    EXPECT_TRUE(seen.empty()) << "delivery happens on a later main-thread turn";
    EXPECT_EQ(note.get(), "Waiting for USB-C iPad…");

    executor.runUntilIdle();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"iPad detected over USB-C", "Waiting for USB-C iPad…"}));
}

TEST(ObservableTest, AssignNotifiesEvenAnUnchangedValueInOrderWithSet) {
    ManualExecutor executor;
    Observable<int> count(executor, 0);
    std::vector<int> seen;
    Subscription subscription = count.subscribe([&](int v) { seen.push_back(v); });
    count.assign(0);
    EXPECT_FALSE(count.set(0));
    EXPECT_TRUE(count.set(1));
    count.assign(1);
    executor.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 1}));
    EXPECT_EQ(count.get(), 1);
}

TEST(ObservableTest, EndedSubscriptionsMissEvenNotificationsAlreadyPosted) {
    ManualExecutor executor;
    Observable<std::optional<int>> issue(executor, std::nullopt);
    std::vector<int> first;
    std::vector<int> second;
    Subscription a = issue.subscribe([&](const auto& v) { first.push_back(v.value_or(-1)); });
    Subscription b = issue.subscribe([&](const auto& v) { second.push_back(v.value_or(-1)); });

    issue.set(1);
    a.cancel();
    issue.set(std::nullopt);
    executor.runUntilIdle();
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(second, (std::vector<int>{1, -1}));

    {
        Subscription dropped = issue.subscribe([&](const auto&) { first.push_back(99); });
    }
    issue.set(2);
    executor.runUntilIdle();
    EXPECT_TRUE(first.empty());
}

TEST(ObservableTest, NaNNeverEqualsItselfSoItAlwaysNotifies) {
    ManualExecutor executor;
    Observable<double> value(executor, 0.0);
    int calls = 0;
    Subscription s = value.subscribe([&](double) { ++calls; });
    EXPECT_TRUE(value.set(NAN));
    EXPECT_TRUE(value.set(NAN));
    executor.runUntilIdle();
    EXPECT_EQ(calls, 2);
}

TEST(ObservableTest, SubscriptionMayOutliveTheObservable) {
    ManualExecutor executor;
    Subscription s;
    int calls = 0;
    {
        Observable<int> value(executor, 0);
        s = value.subscribe([&](int) { ++calls; });
        value.set(1);
    }
    executor.runUntilIdle();
    EXPECT_EQ(calls, 1);
    s.cancel();
    EXPECT_FALSE(s.isActive());
}

} // namespace
