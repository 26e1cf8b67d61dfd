#include "transport/ControlWriter.hpp"

#include "transport/DelayedWorkQueue.hpp"
#include "transport/MacErrno.hpp"

#include <cerrno>
#include <utility>

namespace slatewick::transport {

std::shared_ptr<ControlWriter> ControlWriter::create(std::shared_ptr<POSIXSocket> socket,
                                                     Duration timeout, const platform::Clock& clock,
                                                     Duration drainDelay) {
    return std::shared_ptr<ControlWriter>(
        new ControlWriter(std::move(socket), timeout, clock, drainDelay));
}

ControlWriter::ControlWriter(std::shared_ptr<POSIXSocket> socket, Duration timeout,
                             const platform::Clock& clock, Duration drainDelay)
    : socket_(std::move(socket)), queue_(queueLabel, platform::QualityOfService::userInteractive),
      clock_(clock), timeout_(timeout), drainDelay_(drainDelay) {}

ControlWriter::~ControlWriter() {
    std::lock_guard guard(lock_);
    failureHandler_ = nullptr;
}

void ControlWriter::sendMessage(const protocol::DisplayMessage& message) {
    protocol::Bytes frame = protocol::encodeMessage(message);
    const auto deadline = clock_.continuousNow() + static_cast<std::uint64_t>(timeout_.count());
    bool admitted;
    {
        std::lock_guard guard(lock_);
        admitted = enqueueWrite(std::move(frame), deadline);
    }
    if (!admitted) {
        const auto overflow = DisplayTransportError::sendFailed(toMacErrno(ENOBUFS));
        recordFailure(overflow);
        throw DisplayTransportError::sendFailed(toMacErrno(ENOBUFS));
    }
}

bool ControlWriter::enqueueWrite(protocol::Bytes frame, POSIXSocket::Instant deadline) {
    if (!accepting_) {
        throw DisplayTransportError::disconnected();
    }
    const auto length = static_cast<std::int64_t>(frame.size());
    if (count_ > maxPendingWrites - 1 || bytes_ + length > maxPendingBytes) {
        return false;
    }
    ++count_;
    bytes_ += length;
    auto work = [self = shared_from_this(), frame = std::move(frame), deadline] {
        self->performWrite(frame, deadline);
    };
    if (!queue_.async(std::move(work))) {
        // Only possible while the writer is being torn down; undo the admission.
        --count_;
        bytes_ -= length;
        throw DisplayTransportError::disconnected();
    }
    return true;
}

void ControlWriter::performWrite(const protocol::Bytes& frame, POSIXSocket::Instant deadline) {
    bool skip;
    {
        std::lock_guard guard(lock_);
        skip = failed_;
    }
    if (!skip) {
        try {
            socket_->sendAll(frame, deadline, std::nullopt);
        } catch (const DisplayTransportError& error) {
            recordFailure(error);
        } catch (const std::exception&) {
            recordFailure(DisplayTransportError::sendFailed(toMacErrno(EIO)));
        }
    }
    std::lock_guard guard(lock_);
    --count_;
    bytes_ -= static_cast<std::int64_t>(frame.size());
}

void ControlWriter::recordFailure(const DisplayTransportError& error) {
    FailureHandler handler;
    bool first = false;
    {
        std::lock_guard guard(lock_);
        if (!failed_) {
            first = true;
            failed_ = true;
            firstFailure_ = error;
            accepting_ = false;
            handler = failureHandler_;
        }
    }
    if (first && handler) {
        handler(error);
    }
    socket_->close();
}

void ControlWriter::closeWriter(bool drain) noexcept {
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        failureHandler_ = nullptr;
        if (!drain) {
            failed_ = true;
        }
    }
    if (!drain) {
        socket_->close();
        return;
    }
    try {
        // Whichever runs first closes: after the queued writes, or after drainDelay_.
        if (!queue_.async([socket = socket_] { socket->close(); })) {
            socket_->close();
            return;
        }
        DelayedWorkQueue::shared().schedule(drainDelay_, [socket = socket_] { socket->close(); });
    } catch (...) {
        socket_->close();
    }
}

ControlWriter::FailureHandler ControlWriter::failureHandler() const {
    std::lock_guard guard(lock_);
    return failureHandler_;
}

void ControlWriter::setFailureHandler(FailureHandler handler) {
    std::optional<DisplayTransportError> failure;
    {
        std::lock_guard guard(lock_);
        failureHandler_ = handler;
        failure = firstFailure_;
    }
    if (failure && handler) {
        handler(*failure);
    }
}

std::optional<DisplayTransportError> ControlWriter::firstFailure() const {
    std::lock_guard guard(lock_);
    return firstFailure_;
}

std::int64_t ControlWriter::pendingWrites() const {
    std::lock_guard guard(lock_);
    return count_;
}

std::int64_t ControlWriter::pendingBytes() const {
    std::lock_guard guard(lock_);
    return bytes_;
}

} // namespace slatewick::transport
