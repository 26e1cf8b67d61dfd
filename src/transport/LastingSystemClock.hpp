#pragma once

#include "platform/Clock.hpp"

namespace slatewick::transport {

// The system clock that transport objects use unless given another. Unlike
// platform::Clock::system() it is never destroyed: threads that outlive main(), such as a
// writer's queue draining its last write or a receive loop that has not seen its socket close
// yet, still read it while the process runs the destructors of its statics.
inline const platform::Clock& lastingSystemClock() {
    static const platform::Clock* const clock = new platform::SystemClock();
    return *clock;
}

} // namespace slatewick::transport
