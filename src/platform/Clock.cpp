#include "platform/Clock.hpp"

#include "platform/NeverDestroyed.hpp"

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
    // Never destroyed: threads that outlive main() (a writer draining its last write, a receive
    // loop that has not seen its socket close yet) still read it while statics are torn down.
    static const NeverDestroyed<SystemClock> clock;
    return *clock;
}

std::uint64_t SystemClock::continuousNow() const {
    return readClock(CLOCK_BOOTTIME);
}

std::uint64_t SystemClock::uptimeNow() const {
    return readClock(CLOCK_MONOTONIC);
}

} // namespace slatewick::platform
