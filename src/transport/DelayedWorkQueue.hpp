#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace slatewick::transport {

// Runs work items after a delay on one background thread, the transport's stand-in for
// "the global queue, some time from now". Items run in the order of their due times; an item
// still waiting when the queue is destroyed is dropped. Work must not block for long.
class DelayedWorkQueue final {
public:
    using Duration = std::chrono::nanoseconds;

    DelayedWorkQueue();
    ~DelayedWorkQueue();

    DelayedWorkQueue(const DelayedWorkQueue&) = delete;
    DelayedWorkQueue& operator=(const DelayedWorkQueue&) = delete;

    void schedule(Duration delay, std::function<void()> work);

    static DelayedWorkQueue& shared();

private:
    void run();

    std::mutex lock_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> pending_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace slatewick::transport
