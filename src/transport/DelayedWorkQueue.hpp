#pragma once

#include "platform/Clock.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace slatewick::transport {

// Runs work items after a delay on one background thread, the transport's stand-in for
// "the global queue, some time from now". Delays are time limits, so they count on the
// continuous clock and keep running while the machine sleeps. Items run in the order of their
// due times; an item still waiting when the queue is destroyed is dropped. Work must not block
// for long.
class DelayedWorkQueue final {
public:
    using Duration = std::chrono::nanoseconds;

    explicit DelayedWorkQueue(const platform::Clock& clock = platform::Clock::system());
    ~DelayedWorkQueue();

    DelayedWorkQueue(const DelayedWorkQueue&) = delete;
    DelayedWorkQueue& operator=(const DelayedWorkQueue&) = delete;

    void schedule(Duration delay, std::function<void()> work);

    static DelayedWorkQueue& shared();

private:
    // Shared with the thread, which outlives the queue when a work item destroys it.
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace slatewick::transport
