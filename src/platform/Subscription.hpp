#pragma once

#include <memory>
#include <utility>

namespace slatewick::platform {

// Keeps a subscription alive; destroying or cancelling it ends the subscription, also for
// notifications already on their way. It may outlive what it subscribed to.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::shared_ptr<void> token) : token_(std::move(token)) {}

    void cancel() { token_.reset(); }
    bool isActive() const { return token_ != nullptr; }

private:
    std::shared_ptr<void> token_;
};

} // namespace slatewick::platform
