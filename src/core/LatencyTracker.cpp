#include "core/LatencyTracker.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace slatewick::core {

namespace {

double percentile(const std::vector<double>& sorted, double q) {
    const auto n = static_cast<double>(sorted.size());
    const double rank = std::ceil(n * q);
    const double index = std::min(std::max(rank - 1, 0.0), n - 1);
    return sorted[static_cast<std::size_t>(index)];
}

} // namespace

LatencyTracker::LatencyTracker(std::int64_t capacity)
    : capacity_(std::max<std::int64_t>(capacity, 1)) {
    samplesMs_.reserve(static_cast<std::size_t>(capacity_));
}

void LatencyTracker::record(double milliseconds) {
    if (!std::isfinite(milliseconds) || milliseconds < 0) {
        return;
    }
    if (static_cast<std::int64_t>(samplesMs_.size()) < capacity_) {
        samplesMs_.push_back(milliseconds);
        return;
    }
    samplesMs_[static_cast<std::size_t>(writeIndex_)] = milliseconds;
    writeIndex_ = (writeIndex_ + 1) % capacity_;
}

void LatencyTracker::record(std::uint64_t nanoseconds) {
    record(static_cast<double>(nanoseconds) / 1'000'000);
}

void LatencyTracker::reset() {
    samplesMs_.clear();
    writeIndex_ = 0;
}

LatencyStats LatencyTracker::stats() const {
    if (samplesMs_.empty()) {
        return {};
    }
    std::vector<double> sorted = samplesMs_;
    std::sort(sorted.begin(), sorted.end());
    return {static_cast<std::int64_t>(sorted.size()), percentile(sorted, 0.5),
            percentile(sorted, 0.95), sorted.back()};
}

} // namespace slatewick::core
