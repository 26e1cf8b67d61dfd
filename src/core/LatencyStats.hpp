#pragma once

#include <cstdint>

namespace slatewick::core {

// Summary of recent latency samples, in milliseconds.
struct LatencyStats {
    std::int64_t count = 0;
    double p50Ms = 0;
    double p95Ms = 0;
    double maxMs = 0;

    friend bool operator==(const LatencyStats&, const LatencyStats&) = default;
};

} // namespace slatewick::core
