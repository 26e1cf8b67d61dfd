#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/Subscription.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace slatewick::platform {

// An observable value: set stores and notifies only when the new value differs from the held
// one (assign notifies always). Subscribers are called on the main executor, in the order of the
// changes, with the value of each change; the value current at subscription time is not delivered.
template <typename T> class Observable {
public:
    using Handler = std::function<void(const T&)>;

    Observable(MainExecutor& executor, T initial)
        : executor_(executor), value_(std::move(initial)) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    T get() const {
        const std::lock_guard lock(mutex_);
        return value_;
    }

    // Returns whether the value changed.
    bool set(T value) {
        const std::lock_guard lock(mutex_);
        if (value_ == value) {
            return false;
        }
        value_ = std::move(value);
        notifyLocked();
        return true;
    }

    // Stores the value and notifies even when it is unchanged, for a publisher whose every
    // assignment is news.
    void assign(T value) {
        const std::lock_guard lock(mutex_);
        value_ = std::move(value);
        notifyLocked();
    }

    [[nodiscard]] Subscription subscribe(Handler handler) {
        auto subscriber = std::make_shared<Subscriber>(Subscriber{std::move(handler)});
        const std::lock_guard lock(mutex_);
        subscribers_.push_back(subscriber);
        return Subscription(std::move(subscriber));
    }

private:
    struct Subscriber {
        Handler handler;
    };

    void notifyLocked() {
        std::erase_if(subscribers_, [](const auto& s) { return s.expired(); });
        if (!subscribers_.empty()) {
            // Posted under the lock so that concurrent changes reach subscribers in order.
            executor_.post([targets = subscribers_, delivered = value_] {
                for (const auto& target : targets) {
                    if (const auto subscriber = target.lock()) {
                        subscriber->handler(delivered);
                    }
                }
            });
        }
    }

    MainExecutor& executor_;
    mutable std::mutex mutex_;
    T value_;
    std::vector<std::weak_ptr<Subscriber>> subscribers_;
};

} // namespace slatewick::platform
