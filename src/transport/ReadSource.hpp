#pragma once

#include "platform/QualityOfService.hpp"

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace slatewick::transport {

// Watches a descriptor for readability and runs an event handler each time it is readable.
// Starts suspended: install the handler, then resume(). The handler runs on `executor` (or on
// the source's own thread when none is given), one run at a time; the next readiness check
// waits until the run has finished. cancel() stops the watch; the cancel handler then runs
// exactly once, on the source's thread, whether or not the source was ever resumed. The
// source's thread is named after `threadLabel` and runs at `qos`.
class ReadSource final {
public:
    using Executor = std::function<void(std::function<void()>)>;

    ReadSource(int fd, Executor executor, std::function<void()> cancelHandler,
               std::string threadLabel, platform::QualityOfService qos);
    ~ReadSource();

    ReadSource(const ReadSource&) = delete;
    ReadSource& operator=(const ReadSource&) = delete;

    void setEventHandler(std::function<void()> handler);
    void resume();
    void cancel();

private:
    struct State;
    static void run(const std::shared_ptr<State>& state);

    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace slatewick::transport
