#pragma once

namespace slatewick::platform {

// How urgent a queue's work is. Becomes a thread's nice value (niceIncrement in
// CurrentThread.hpp) where the process may set it; otherwise only recorded.
enum class QualityOfService {
    unspecified,
    background,
    utility,
    defaultLevel,
    userInitiated,
    userInteractive,
};

} // namespace slatewick::platform
