#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/fake/FakeClock.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace slatewick::platform {

// A MainExecutor for tests: nothing runs until the test calls runUntilIdle or advance. Time is
// virtual (clock() moves with it), so a 15 s timeout is tested in microseconds. Work due at
// the same instant runs in the order it was posted. The constructing thread is the main thread.
class ManualExecutor final : public MainExecutor {
public:
    ManualExecutor() = default;

    void post(Work work) override;
    Timer postAfter(Duration delay, Work work) override;
    bool isMainThread() const override;

    // Runs everything due now, including work that this work posts for now. Returns the count.
    std::size_t runUntilIdle();
    // Moves virtual time forward, running each due item at its own instant. Returns the count.
    std::size_t advance(Duration by);
    // Moves to the next scheduled item and runs what is due then; 0 when nothing is pending.
    std::size_t advanceToNext();

    std::size_t pendingCount() const;
    // Delay from now until the earliest pending item, if any.
    std::optional<Duration> nextDelay() const;

    std::uint64_t nowNs() const { return clock_.uptimeNow(); }
    FakeClock& clock() { return clock_; }

private:
    struct Item {
        std::shared_ptr<Timer::State> timer;
        Work work;
    };
    using Key = std::pair<std::uint64_t, std::uint64_t>; // due time, sequence

    // Runs the earliest item due at or before the limit; false when there is none.
    bool runOne(std::uint64_t limit);
    void dropCancelled();

    FakeClock clock_;
    std::thread::id mainThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::map<Key, Item> items_;
    std::uint64_t nextSequence_ = 0;
};

} // namespace slatewick::platform
