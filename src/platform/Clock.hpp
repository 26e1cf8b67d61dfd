#pragma once

#include <cstdint>

namespace slatewick::platform {

// The two clocks of the host, in nanoseconds. Time limits use the continuous clock, which keeps
// counting while the machine sleeps; capture and video timestamps use uptime, which does not.
// Code takes a Clock& so tests can substitute FakeClock.
class Clock {
public:
    virtual ~Clock() = default;

    virtual std::uint64_t continuousNow() const = 0;
    virtual std::uint64_t uptimeNow() const = 0;

    // The process-wide system clock (CLOCK_BOOTTIME and CLOCK_MONOTONIC).
    static const Clock& system();
};

class SystemClock final : public Clock {
public:
    std::uint64_t continuousNow() const override;
    std::uint64_t uptimeNow() const override;
};

} // namespace slatewick::platform
