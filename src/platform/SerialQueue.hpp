#pragma once

#include "platform/QualityOfService.hpp"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace slatewick::platform {

// Thrown by sync when the queue is shut down before the work could run.
class QueueClosed : public std::runtime_error {
public:
    explicit QueueClosed(const std::string& label)
        : std::runtime_error("queue " + label + " is shut down") {}
};

// A labelled serial work queue with its own thread: work items run one at a time, in the order
// they were submitted. The label's end becomes the thread name (threadNameForLabel) and the
// quality of service its priority. An exception escaping an async item is logged and dropped.
class SerialQueue {
public:
    enum class Shutdown { runPending, dropPending };

    explicit SerialQueue(std::string label, QualityOfService qos = QualityOfService::unspecified);
    // Shuts down with runPending.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Queues the work and returns true, or returns false (work not run) once shut down.
    bool async(std::function<void()> work);

    // Runs the work on the queue and waits for it; returns its result or rethrows its exception.
    // Called from the queue's own thread it runs the work at once. Throws QueueClosed when the
    // queue is (or gets) shut down before the work runs.
    template <typename F> std::invoke_result_t<F&> sync(F&& work) {
        using Result = std::invoke_result_t<F&>;
        if (isCurrent()) {
            return work();
        }
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<F>(work));
        auto future = task->get_future();
        // Only the queued item owns the task, so dropping the item breaks the promise.
        if (!async([task = std::move(task)] { (*task)(); })) {
            throw QueueClosed(label_);
        }
        try {
            return future.get();
        } catch (const std::future_error&) {
            throw QueueClosed(label_);
        }
    }

    // Stops taking work. runPending lets every queued item run first; dropPending discards
    // them. Waits for the thread to finish unless called from the queue itself. Idempotent.
    void shutdown(Shutdown mode);

    bool isCurrent() const;
    const std::string& label() const { return label_; }
    QualityOfService qualityOfService() const { return qos_; }

private:
    struct State;
    static void run(const std::shared_ptr<State>& state, QualityOfService qos);

    std::string label_;
    QualityOfService qos_;
    std::shared_ptr<State> state_;
    std::mutex threadMutex_;
    std::thread thread_;
    std::thread::id threadId_;
};

} // namespace slatewick::platform
