#include "core/LatencyTracker.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace slatewick::core {
namespace {

LatencyStats statsOf(std::int64_t capacity, const std::vector<double>& samples) {
    LatencyTracker tracker(capacity);
    for (double s : samples) {
        tracker.record(s);
    }
    return tracker.stats();
}

std::vector<double> oneTo(int n) {
    std::vector<double> values;
    for (int i = 1; i <= n; ++i) {
        values.push_back(i);
    }
    return values;
}

TEST(LatencyTrackerTest, NearestRankPercentilesOfSmallSets) {
    struct Case {
        const char* name;
        std::vector<double> samples;
        LatencyStats expected;
    };
    const Case cases[] = {
        {"none", {}, {0, 0, 0, 0}},
        {"one", {7.5}, {1, 7.5, 7.5, 7.5}},
        {"two", {9, 3}, {2, 3, 9, 9}},
        {"unsorted", {5, 1, 4, 2, 3}, {5, 3, 5, 5}},
        {"ten", oneTo(10), {10, 5, 10, 10}},
        // 20 x 0.95 is exactly 19 in doubles, so the rank is 19, not 20.
        {"twenty", oneTo(20), {20, 10, 19, 20}},
        {"hundred", oneTo(100), {100, 50, 95, 100}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(statsOf(1000, c.samples), c.expected) << c.name;
    }
}

TEST(LatencyTrackerTest, TheRingOverwritesTheOldestSample) {
    LatencyTracker tracker(3);
    for (double s : {1.0, 2.0, 3.0}) {
        tracker.record(s);
        EXPECT_EQ(tracker.writeIndex(), 0);
    }
    tracker.record(4.0);
    EXPECT_EQ(tracker.samplesMs(), (std::vector<double>{4, 2, 3}));
    EXPECT_EQ(tracker.writeIndex(), 1);
    EXPECT_EQ(tracker.stats(), (LatencyStats{3, 3, 4, 4}));
    tracker.record(5.0);
    tracker.record(6.0);
    tracker.record(7.0);
    EXPECT_EQ(tracker.samplesMs(), (std::vector<double>{7, 5, 6}));
    EXPECT_EQ(tracker.writeIndex(), 1);
}

TEST(LatencyTrackerTest, CapacityIsAtLeastOne) {
    for (std::int64_t capacity : {0, -5}) {
        LatencyTracker tracker(capacity);
        EXPECT_EQ(tracker.capacity(), 1);
        tracker.record(3.0);
        tracker.record(8.0);
        EXPECT_EQ(tracker.samplesMs(), std::vector<double>{8});
        EXPECT_EQ(tracker.writeIndex(), 0);
    }
}

TEST(LatencyTrackerTest, IgnoresNegativeAndNonFiniteSamples) {
    LatencyTracker tracker(10);
    for (double bad :
         {-1.0, -1e-300, std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        tracker.record(bad);
    }
    EXPECT_TRUE(tracker.samplesMs().empty());
    tracker.record(0.0);
    tracker.record(-0.0);
    EXPECT_EQ(tracker.stats().count, 2);
}

TEST(LatencyTrackerTest, NanosecondsAreConvertedToMilliseconds) {
    LatencyTracker tracker(4);
    tracker.record(std::uint64_t{1'500'000});
    tracker.record(std::uint64_t{0});
    EXPECT_EQ(tracker.samplesMs(), (std::vector<double>{1.5, 0}));
}

TEST(LatencyTrackerTest, ResetEmptiesTheRing) {
    LatencyTracker tracker(2);
    for (double s : {1.0, 2.0, 3.0}) {
        tracker.record(s);
    }
    tracker.reset();
    EXPECT_EQ(tracker.stats(), LatencyStats{});
    EXPECT_EQ(tracker.writeIndex(), 0);
    tracker.record(9.0);
    tracker.record(8.0);
    tracker.record(7.0);
    EXPECT_EQ(tracker.samplesMs(), (std::vector<double>{7, 8}));
}

} // namespace
} // namespace slatewick::core
