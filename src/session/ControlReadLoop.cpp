#include "session/ControlReadLoop.hpp"

#include <condition_variable>
#include <mutex>

namespace slatewick::session {

// One message's trip to the main thread; the reader waits for it to be over.
struct ControlReadLoop::Turn {
    std::mutex lock;
    std::condition_variable_any done;
    bool finished = false;

    void finish() {
        const std::lock_guard guard(lock);
        finished = true;
        done.notify_all();
    }
    void wait(std::stop_token stop) {
        std::unique_lock guard(lock);
        done.wait(guard, stop, [this] { return finished; });
    }
};

struct ControlReadLoop::TurnGuard {
    Turn& turn;
    ~TurnGuard() { turn.finish(); }
};

ControlReadLoop::ControlReadLoop(platform::MainExecutor& executor,
                                 std::shared_ptr<transport::DualChannelClient> client,
                                 Handler handler)
    : handler_(std::make_shared<Handler>(std::move(handler))),
      thread_([&executor, client = std::move(client), handler = handler_](std::stop_token stop) {
          run(std::move(stop), executor, client, handler);
      }) {}

ControlReadLoop::~ControlReadLoop() {
    thread_.request_stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    // The loop is over for its owner; a turn still queued on the main thread is dropped.
    *handler_ = nullptr;
}

void ControlReadLoop::run(std::stop_token stop, platform::MainExecutor& executor,
                          std::shared_ptr<transport::DualChannelClient> client,
                          std::shared_ptr<Handler> handler) {
    auto stream = client->messages();
    while (!stop.stop_requested()) {
        auto message = stream.next(stop);
        if (!message) {
            return;
        }
        const auto receivedAt = client->lastDeliveredAt();
        auto turn = std::make_shared<Turn>();
        executor.post([handler, turn, message = std::move(*message), receivedAt] {
            // Finished however the handler leaves: a handler that throws must not leave the
            // reader waiting for a turn that never ends, with every later message unread.
            const TurnGuard guard{*turn};
            // Copied first: the handler may end the session, which destroys this loop.
            if (const auto current = *handler) {
                current(message, receivedAt);
            }
        });
        turn->wait(stop);
    }
}

} // namespace slatewick::session
