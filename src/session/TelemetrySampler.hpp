#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/Timer.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace slatewick::session {

// Copies the session's counters into the published store four times a second while someone
// looks at them: a main-thread loop that sleeps first, then publishes, for as long as it is
// not stopped and its owner lives. Main thread only.
class TelemetrySampler {
public:
    static constexpr std::chrono::milliseconds interval{250};

    explicit TelemetrySampler(platform::MainExecutor& executor) : executor_(executor) {}
    ~TelemetrySampler() { stop(); }
    TelemetrySampler(const TelemetrySampler&) = delete;
    TelemetrySampler& operator=(const TelemetrySampler&) = delete;

    // Replaces a running loop. The loop ends at the first tick after `owner` is gone, without
    // publishing.
    void start(std::weak_ptr<const void> owner, std::function<void()> publish);
    // Ends the loop during its sleep: nothing more is published.
    void stop();
    bool isRunning() const { return loop_ != nullptr; }

private:
    struct Loop {
        std::weak_ptr<const void> owner;
        std::function<void()> publish;
        platform::Timer sleep;
    };

    void sleepThenPublish(const std::shared_ptr<Loop>& loop);

    platform::MainExecutor& executor_;
    std::shared_ptr<Loop> loop_;
};

} // namespace slatewick::session
