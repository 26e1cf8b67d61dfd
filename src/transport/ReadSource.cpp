#include "transport/ReadSource.hpp"

#include "platform/CurrentThread.hpp"

#include <cerrno>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace slatewick::transport {

struct ReadSource::State {
    int fd;
    Executor executor;
    std::function<void()> cancelHandler;
    int wakeRead = -1;
    int wakeWrite = -1;

    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> handler;
    bool resumed = false;
    bool cancelled = false;
    bool handlerRunning = false;

    ~State() {
        if (wakeRead >= 0) {
            ::close(wakeRead);
        }
        if (wakeWrite >= 0) {
            ::close(wakeWrite);
        }
    }
};

ReadSource::ReadSource(int fd, Executor executor, std::function<void()> cancelHandler,
                       std::string threadLabel, platform::QualityOfService qos)
    : state_(std::make_shared<State>()) {
    state_->fd = fd;
    state_->executor = std::move(executor);
    state_->cancelHandler = std::move(cancelHandler);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) == 0) {
        state_->wakeRead = pipeFds[0];
        state_->wakeWrite = pipeFds[1];
    }
    thread_ = std::thread([state = state_, label = std::move(threadLabel), qos] {
        platform::configureCurrentThread(label, qos);
        run(state);
    });
}

ReadSource::~ReadSource() {
    cancel();
    platform::releaseThread(thread_);
}

void ReadSource::setEventHandler(std::function<void()> handler) {
    std::lock_guard guard(state_->lock);
    state_->handler = std::move(handler);
}

void ReadSource::resume() {
    std::lock_guard guard(state_->lock);
    state_->resumed = true;
    state_->changed.notify_all();
}

void ReadSource::cancel() {
    std::lock_guard guard(state_->lock);
    if (state_->cancelled) {
        return;
    }
    state_->cancelled = true;
    if (state_->wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(state_->wakeWrite, &byte, 1);
    }
    state_->changed.notify_all();
}

void ReadSource::run(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->lock);
    state->changed.wait(lock, [&] { return state->resumed || state->cancelled; });
    bool watching = state->wakeRead >= 0;
    while (!state->cancelled && watching) {
        lock.unlock();
        pollfd fds[2] = {{state->fd, POLLIN, 0}, {state->wakeRead, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        const int pollErrno = errno;
        lock.lock();
        if (state->cancelled) {
            break;
        }
        if (ready < 0) {
            watching = pollErrno == EINTR;
            continue;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // Shut down (a closed listener reports this, with or without POLLIN): there is
            // nothing more to accept, and watching on would spin until the source is cancelled.
            watching = false;
            continue;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        state->handlerRunning = true;
        auto handler = state->handler;
        lock.unlock();
        auto task = [state, handler = std::move(handler)] {
            if (handler) {
                try {
                    handler();
                } catch (...) {
                    // An event handler's failure must not end the process or the source.
                }
            }
            std::lock_guard guard(state->lock);
            state->handlerRunning = false;
            state->changed.notify_all();
        };
        if (state->executor) {
            try {
                state->executor(task);
            } catch (...) {
                // The executor refused the run: treat it as done and watch again.
                std::lock_guard guard(state->lock);
                state->handlerRunning = false;
            }
        } else {
            task();
        }
        lock.lock();
        state->changed.wait(lock, [&] { return !state->handlerRunning || state->cancelled; });
    }
    state->changed.wait(lock, [&] { return state->cancelled; });
    auto cancelHandler = std::move(state->cancelHandler);
    lock.unlock();
    if (cancelHandler) {
        try {
            cancelHandler();
        } catch (...) {
        }
    }
}

} // namespace slatewick::transport
