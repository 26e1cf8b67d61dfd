#pragma once

#include "platform/Clock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace slatewick::platform {

// A Clock that moves only when told. Safe to read from any thread while a test advances it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::uint64_t startNs = 0) : continuous_(startNs), uptime_(startNs) {}

    std::uint64_t continuousNow() const override { return continuous_.load(); }
    std::uint64_t uptimeNow() const override { return uptime_.load(); }

    // Both clocks move: the machine is awake.
    void advance(std::chrono::nanoseconds by) {
        continuous_ += static_cast<std::uint64_t>(by.count());
        uptime_ += static_cast<std::uint64_t>(by.count());
    }

    // Only the continuous clock moves: the machine slept.
    void sleep(std::chrono::nanoseconds by) {
        continuous_ += static_cast<std::uint64_t>(by.count());
    }

private:
    std::atomic<std::uint64_t> continuous_;
    std::atomic<std::uint64_t> uptime_;
};

} // namespace slatewick::platform
