#pragma once

#include "platform/Clock.hpp"
#include "platform/SerialQueue.hpp"
#include "protocol/Bytes.hpp"
#include "protocol/DisplayMessage.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/POSIXSocket.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace slatewick::transport {

// Sends DisplayMessages over a control socket without ever blocking the caller: a send encodes
// the frame and admits it under the queue limits. When nothing else is waiting to be written,
// the sender's own thread offers the frame to the socket at once without waiting (a ping's
// answer then leaves without waking another thread); whatever the socket does not take goes
// to a private serial queue, which writes the waiting frames one after another in the order
// they were sent. Each write must finish within `timeout` of its submission. The first
// failure is final: it is kept, reported once to the failure handler, and the socket is
// closed.
class ControlWriter final : public std::enable_shared_from_this<ControlWriter> {
public:
    using FailureHandler = std::function<void(const DisplayTransportError&)>;
    using Duration = std::chrono::nanoseconds;

    static constexpr std::int64_t maxPendingWrites = 512;
    static constexpr std::int64_t maxPendingBytes = 2097152;
    static constexpr std::chrono::seconds standardTimeout{2};
    // How long a draining close lets queued writes run before the socket is cut anyway.
    static constexpr std::chrono::milliseconds drainCloseDelay{150};
    static constexpr const char* queueLabel = "slatewick.control.write";

    // The writer must be owned by a shared_ptr: queued writes keep it alive until they ran.
    static std::shared_ptr<ControlWriter>
    create(std::shared_ptr<POSIXSocket> socket, Duration timeout,
           const platform::Clock& clock = platform::Clock::system(),
           Duration drainDelay = drainCloseDelay);
    ~ControlWriter();

    ControlWriter(const ControlWriter&) = delete;
    ControlWriter& operator=(const ControlWriter&) = delete;

    // Returns once the frame is written or queued; never waits for the peer. Throws the
    // encoding error unchanged, `disconnected` after a failure or close, and
    // sendFailed(ENOBUFS) when the queue limits are exceeded (which also fails the writer).
    void sendMessage(const protocol::DisplayMessage& message);
    void closeWriter(bool drain) noexcept;

    FailureHandler failureHandler() const;
    // A handler installed after a failure is called at once with that failure.
    void setFailureHandler(FailureHandler handler);

    std::optional<DisplayTransportError> firstFailure() const;
    std::int64_t pendingWrites() const;
    std::int64_t pendingBytes() const;
    Duration timeout() const { return timeout_; }

private:
    ControlWriter(std::shared_ptr<POSIXSocket> socket, Duration timeout,
                  const platform::Clock& clock, Duration drainDelay);

    struct PendingWrite {
        protocol::Bytes frame;
        POSIXSocket::Instant deadline;
        // Bytes the sender's thread already wrote before handing the rest to the queue.
        std::size_t sent = 0;
    };
    enum class Admission { refused, queued, ownsSocket };

    Admission enqueueWrite(protocol::Bytes frame, POSIXSocket::Instant deadline); // lock held
    // On the sender's thread, which owns the socket: the one waiting frame, without waiting.
    void writeNow();
    // On the queue: every waiting frame in order, each with its deadline, until none is left.
    void drain();
    void handToQueue();
    void finishFront(); // lock held
    void recordFailure(const DisplayTransportError& error);

    const std::shared_ptr<POSIXSocket> socket_;
    platform::SerialQueue queue_;
    const platform::Clock& clock_;
    mutable std::mutex lock_;
    bool accepting_ = true;
    bool failed_ = false;
    std::optional<DisplayTransportError> firstFailure_;
    std::int64_t bytes_ = 0;
    std::int64_t count_ = 0;
    // Admitted and not finished, in submission order; the front one may be under way.
    // Elements keep their address while others are added behind them.
    std::deque<PendingWrite> pending_;
    // One thread at a time owns the socket for writing: the queue, or a sender writing at
    // once. Set whenever pending_ is not empty.
    bool writing_ = false;
    // A draining close came while writes were waiting: the owner closes once they are done.
    bool closeWhenDrained_ = false;
    const Duration timeout_;
    const Duration drainDelay_;
    FailureHandler failureHandler_;
};

} // namespace slatewick::transport
