#include "platform/Clock.hpp"

#include <ctime>

namespace slatewick::platform {

namespace {

std::uint64_t readClock(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

} // namespace

const Clock& Clock::system() {
    static const SystemClock clock;
    return clock;
}

std::uint64_t SystemClock::continuousNow() const {
    return readClock(CLOCK_BOOTTIME);
}

std::uint64_t SystemClock::uptimeNow() const {
    return readClock(CLOCK_MONOTONIC);
}

} // namespace slatewick::platform
