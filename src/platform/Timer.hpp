#pragma once

#include <atomic>
#include <memory>

namespace slatewick::platform {

// Handle of work scheduled on a MainExecutor. Copies share the same timer; dropping every
// handle does not cancel it. Cancelling from the main thread guarantees the work does not
// start; from another thread it may already be running.
class Timer {
public:
    // Shared between the handle and the executor that runs the work.
    class State {
    public:
        virtual ~State() = default;
        // Exactly one of fire and cancel succeeds.
        bool tryFire();
        bool tryCancel();
        bool isPending() const { return status_.load() == pending; }

    protected:
        // Lets a backend release its resources early once the timer is cancelled.
        virtual void cancelled() {}

    private:
        static constexpr int pending = 0;
        static constexpr int fired = 1;
        static constexpr int cancelledStatus = 2;
        std::atomic<int> status_{pending};
    };

    Timer() = default;
    explicit Timer(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // Returns true when this call stopped the work from running.
    bool cancel();
    bool isPending() const { return state_ && state_->isPending(); }

private:
    std::shared_ptr<State> state_;
};

} // namespace slatewick::platform
