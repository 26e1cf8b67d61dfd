#include "platform/Clock.hpp"
#include "platform/fake/FakeClock.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;
using slatewick::platform::Clock;
using slatewick::platform::FakeClock;

TEST(ClockTest, SystemClocksMoveForwardAndBootTimeIncludesUptime) {
    const Clock& clock = Clock::system();
    const auto uptime1 = clock.uptimeNow();
    const auto continuous1 = clock.continuousNow();
    const auto uptime2 = clock.uptimeNow();
    const auto continuous2 = clock.continuousNow();
    EXPECT_LE(uptime1, uptime2);
    EXPECT_LE(continuous1, continuous2);
    // Boot time counts everything uptime counts, plus time asleep.
    EXPECT_GE(continuous2 + 1'000'000, uptime2);
}

TEST(ClockTest, FakeClockSleepMovesOnlyContinuousTime) {
    FakeClock clock(1'000);
    clock.advance(2ms);
    EXPECT_EQ(clock.uptimeNow(), 2'001'000u);
    EXPECT_EQ(clock.continuousNow(), 2'001'000u);
    clock.sleep(5s);
    EXPECT_EQ(clock.uptimeNow(), 2'001'000u);
    EXPECT_EQ(clock.continuousNow(), 5'002'001'000u);
}
