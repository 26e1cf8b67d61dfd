#pragma once

#include "core/LatencyStats.hpp"

#include <cstdint>
#include <vector>

namespace slatewick::core {

// Keeps the most recent latency samples in a fixed-size ring.
class LatencyTracker {
public:
    // A capacity below 1 is taken as 1.
    explicit LatencyTracker(std::int64_t capacity);

    // Negative and non-finite samples are ignored.
    void record(double milliseconds);
    void record(std::uint64_t nanoseconds);
    void reset();

    // Nearest-rank median and 95th percentile, and the maximum.
    LatencyStats stats() const;

    std::int64_t capacity() const { return capacity_; }
    const std::vector<double>& samplesMs() const { return samplesMs_; }
    std::int64_t writeIndex() const { return writeIndex_; }

private:
    std::int64_t capacity_;
    std::vector<double> samplesMs_;
    std::int64_t writeIndex_ = 0;
};

} // namespace slatewick::core
