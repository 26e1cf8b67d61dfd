#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace slatewick::transport {

// An unbounded stream of values from a producer thread to one consumer, ending either quietly
// or with an error. Ending it from either side (the producer finishes, the consumer cancels or
// drops the stream) runs the termination handler once, outside any lock.
template <typename T> class AsyncThrowingStream {
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<T> buffer;
        bool finished = false;
        bool errorDelivered = false;
        std::exception_ptr error;
        std::function<void()> onTermination;
    };

    static void terminate(const std::shared_ptr<State>& state) {
        std::function<void()> handler;
        {
            std::lock_guard guard(state->lock);
            handler = std::move(state->onTermination);
            state->onTermination = nullptr;
        }
        if (handler) {
            handler();
        }
    }

public:
    // The producer's side. Safe to copy and to use from any thread.
    class Continuation {
    public:
        // False when the stream has already ended; the value is then dropped.
        bool yield(T value) const {
            {
                std::lock_guard guard(state_->lock);
                if (state_->finished) {
                    return false;
                }
                state_->buffer.push_back(std::move(value));
            }
            state_->changed.notify_all();
            return true;
        }
        // Ends the stream after the buffered values; no effect once it has ended.
        void finish(std::exception_ptr error = nullptr) const {
            {
                std::lock_guard guard(state_->lock);
                if (state_->finished) {
                    return;
                }
                state_->finished = true;
                state_->error = std::move(error);
            }
            state_->changed.notify_all();
            terminate(state_);
        }

    private:
        friend class AsyncThrowingStream;
        explicit Continuation(std::shared_ptr<State> state) : state_(std::move(state)) {}
        std::shared_ptr<State> state_;
    };

    enum class Status { element, finished, timedOut };
    struct Next {
        Status status;
        std::optional<T> element;
    };

    AsyncThrowingStream() : state_(std::make_shared<State>()) {}
    ~AsyncThrowingStream() {
        if (state_) {
            cancel();
        }
    }
    AsyncThrowingStream(AsyncThrowingStream&&) noexcept = default;
    AsyncThrowingStream& operator=(AsyncThrowingStream&&) noexcept = default;

    Continuation continuation() const { return Continuation(state_); }

    // Installs the handler; it runs at once when the stream has already ended.
    void setOnTermination(std::function<void()> handler) {
        bool ended;
        {
            std::lock_guard guard(state_->lock);
            ended = state_->finished;
            if (!ended) {
                state_->onTermination = std::move(handler);
            }
        }
        if (ended && handler) {
            handler();
        }
    }

    // The next value; nothing once the stream has ended quietly. An error ending the stream is
    // thrown once, after every buffered value was taken.
    std::optional<T> next() {
        auto result = wait(std::nullopt);
        return std::move(result.element);
    }
    Next nextFor(std::chrono::nanoseconds timeout) { return wait(timeout); }

    // Ends the stream from the consumer's side; buffered values are dropped.
    void cancel() {
        {
            std::lock_guard guard(state_->lock);
            if (!state_->finished) {
                state_->finished = true;
                state_->errorDelivered = true;
            }
            state_->buffer.clear();
        }
        state_->changed.notify_all();
        terminate(state_);
    }

private:
    Next wait(std::optional<std::chrono::nanoseconds> timeout) {
        std::unique_lock lock(state_->lock);
        const auto ready = [this] {
            return !state_->buffer.empty() || state_->finished;
        };
        if (timeout) {
            if (!state_->changed.wait_for(lock, *timeout, ready)) {
                return {Status::timedOut, std::nullopt};
            }
        } else {
            state_->changed.wait(lock, ready);
        }
        if (!state_->buffer.empty()) {
            T value = std::move(state_->buffer.front());
            state_->buffer.pop_front();
            return {Status::element, std::move(value)};
        }
        if (state_->error && !state_->errorDelivered) {
            state_->errorDelivered = true;
            std::rethrow_exception(state_->error);
        }
        return {Status::finished, std::nullopt};
    }

    std::shared_ptr<State> state_;
};

} // namespace slatewick::transport
