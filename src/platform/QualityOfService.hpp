#pragma once

namespace slatewick::platform {

// How urgent a queue's work is. Mapped to a thread nice value where the process may change it;
// otherwise only recorded.
enum class QualityOfService {
    unspecified,
    background,
    utility,
    defaultLevel,
    userInitiated,
    userInteractive,
};

} // namespace slatewick::platform
