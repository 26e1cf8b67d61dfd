#include "transport/ControlWriter.hpp"

#include "transport/DelayedWorkQueue.hpp"
#include "transport/MacErrno.hpp"

#include <cerrno>
#include <span>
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
    Admission admission;
    {
        std::lock_guard guard(lock_);
        admission = enqueueWrite(std::move(frame), deadline);
    }
    switch (admission) {
    case Admission::refused: {
        const auto overflow = DisplayTransportError::sendFailed(toMacErrno(ENOBUFS));
        recordFailure(overflow);
        throw DisplayTransportError::sendFailed(toMacErrno(ENOBUFS));
    }
    case Admission::queued:
        return;
    case Admission::ownsSocket:
        writeNow();
        return;
    }
}

ControlWriter::Admission ControlWriter::enqueueWrite(protocol::Bytes frame,
                                                     POSIXSocket::Instant deadline) {
    if (!accepting_) {
        throw DisplayTransportError::disconnected();
    }
    const auto length = static_cast<std::int64_t>(frame.size());
    if (count_ > maxPendingWrites - 1 || bytes_ + length > maxPendingBytes) {
        return Admission::refused;
    }
    ++count_;
    bytes_ += length;
    pending_.push_back(PendingWrite{std::move(frame), deadline});
    if (writing_) {
        return Admission::queued; // the owner of the socket takes it in turn
    }
    writing_ = true;
    return Admission::ownsSocket;
}

void ControlWriter::writeNow() {
    PendingWrite* write;
    {
        std::lock_guard guard(lock_);
        write = &pending_.front();
    }
    // A deadline already reached must fail before any byte goes out; the queue does that.
    const std::size_t length = write->frame.size();
    const std::size_t sent =
        clock_.continuousNow() < write->deadline ? socket_->sendAvailable(write->frame) : 0;
    bool handOff = false;
    bool closeNow = false;
    {
        std::lock_guard guard(lock_);
        if (sent == length) {
            finishFront();
        } else {
            // The rest, and any failure the socket met, are the queue's to handle.
            write->sent = sent;
        }
        if (pending_.empty()) {
            writing_ = false;
            closeNow = closeWhenDrained_;
        } else {
            handOff = true;
        }
    }
    if (closeNow) {
        socket_->close();
    }
    if (handOff) {
        handToQueue();
    }
}

void ControlWriter::handToQueue() {
    if (queue_.async([self = shared_from_this()] { self->drain(); })) {
        return;
    }
    // Only possible while the writer is being torn down: nothing will write the rest.
    std::lock_guard guard(lock_);
    pending_.clear();
    count_ = 0;
    bytes_ = 0;
    writing_ = false;
}

void ControlWriter::drain() {
    bool closeNow;
    for (;;) {
        PendingWrite* write;
        bool skip;
        {
            std::lock_guard guard(lock_);
            if (pending_.empty()) {
                writing_ = false;
                closeNow = closeWhenDrained_;
                break;
            }
            write = &pending_.front();
            skip = failed_;
        }
        if (!skip) {
            try {
                // A fixed deadline: the whole write, time spent waiting included, must finish
                // within the timeout of its submission.
                socket_->sendAll(std::span(write->frame).subspan(write->sent), write->deadline,
                                 std::nullopt);
            } catch (const DisplayTransportError& error) {
                recordFailure(error);
            } catch (const std::exception&) {
                recordFailure(DisplayTransportError::sendFailed(toMacErrno(EIO)));
            }
        }
        std::lock_guard guard(lock_);
        finishFront();
    }
    if (closeNow) {
        socket_->close();
    }
}

void ControlWriter::finishFront() {
    bytes_ -= static_cast<std::int64_t>(pending_.front().frame.size());
    --count_;
    pending_.pop_front();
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
    bool writesWaiting;
    {
        std::lock_guard guard(lock_);
        accepting_ = false;
        failureHandler_ = nullptr;
        if (!drain) {
            failed_ = true; // waiting writes are skipped
        }
        writesWaiting = writing_;
        if (drain && writesWaiting) {
            closeWhenDrained_ = true;
        }
    }
    if (!drain || !writesWaiting) {
        socket_->close();
        return;
    }
    try {
        // Whichever comes first closes: the end of the waiting writes, or drainDelay_.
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
