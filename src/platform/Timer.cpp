#include "platform/Timer.hpp"

namespace slatewick::platform {

bool Timer::State::tryFire() {
    int expected = pending;
    return status_.compare_exchange_strong(expected, fired);
}

bool Timer::State::tryCancel() {
    int expected = pending;
    if (!status_.compare_exchange_strong(expected, cancelledStatus)) {
        return false;
    }
    cancelled();
    return true;
}

bool Timer::cancel() {
    return state_ && state_->tryCancel();
}

} // namespace slatewick::platform
