#pragma once

#include "platform/MainExecutor.hpp"
#include "protocol/DisplayMessage.hpp"
#include "transport/DualChannelClient.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace slatewick::session {

// Takes one client's control messages off its inbox on a thread of its own and hands them to
// the main executor one at a time: the next message is taken only once the handler of the
// previous one has returned, so the inbox keeps coalescing and ageing what waits behind it.
// Destroying the loop stops it; a message already posted may still reach the handler.
class ControlReadLoop final {
public:
    // Main thread: the message and the instant (continuous clock) the transport received it.
    using Handler = std::function<void(const protocol::DisplayMessage&, std::uint64_t)>;

    ControlReadLoop(platform::MainExecutor& executor,
                    std::shared_ptr<transport::DualChannelClient> client, Handler handler);
    ~ControlReadLoop();
    ControlReadLoop(const ControlReadLoop&) = delete;
    ControlReadLoop& operator=(const ControlReadLoop&) = delete;

private:
    struct Turn;
    struct TurnGuard;
    static void run(std::stop_token stop, platform::MainExecutor& executor,
                    std::shared_ptr<transport::DualChannelClient> client,
                    std::shared_ptr<Handler> handler);

    // Shared with the posted work, which may run after the loop is gone.
    std::shared_ptr<Handler> handler_;
    std::jthread thread_;
};

} // namespace slatewick::session
