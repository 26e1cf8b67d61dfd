#include "session/TelemetrySampler.hpp"

#include <utility>

namespace slatewick::session {

void TelemetrySampler::start(std::weak_ptr<const void> owner, std::function<void()> publish) {
    stop();
    loop_ = std::make_shared<Loop>(Loop{std::move(owner), std::move(publish), {}});
    sleepThenPublish(loop_);
}

void TelemetrySampler::stop() {
    if (loop_) {
        loop_->sleep.cancel();
        loop_.reset();
    }
}

void TelemetrySampler::sleepThenPublish(const std::shared_ptr<Loop>& loop) {
    // The tick holds the loop weakly: a stopped or replaced loop is gone with its last handle.
    loop->sleep = executor_.postAfter(interval, [this, weak = std::weak_ptr<Loop>(loop)] {
        const auto current = weak.lock();
        if (!current || current != loop_) {
            return;
        }
        if (current->owner.expired()) {
            loop_.reset();
            return;
        }
        current->publish();
        // Publishing may have stopped or restarted the sampler.
        if (current == loop_) {
            sleepThenPublish(current);
        }
    });
}

} // namespace slatewick::session
