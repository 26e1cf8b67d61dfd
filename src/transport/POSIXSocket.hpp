#pragma once

#include "platform/Clock.hpp"
#include "platform/QualityOfService.hpp"
#include "transport/ReadSource.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace slatewick::transport {

// One stream-socket descriptor. Any thread may call any operation; close() is safe while other
// threads are blocked in a send or receive: the descriptor is shut down at once (waking them)
// and closed only once its last user has left, so its number is never reused under them.
//
// Instants are nanoseconds of platform::Clock::continuousNow() of the socket's clock.
class POSIXSocket final : public std::enable_shared_from_this<POSIXSocket> {
public:
    using Instant = std::uint64_t;
    using Duration = std::chrono::nanoseconds;
    // The send(2) of the socket; tests substitute one for results the kernel seldom gives.
    using SendCall = ssize_t (*)(int fd, const void* data, std::size_t length, int flags);

    // Adopts `fd`. No `sendCall` means send(2).
    explicit POSIXSocket(int fd, const platform::Clock& clock = platform::Clock::system(),
                         SendCall sendCall = nullptr);
    ~POSIXSocket();

    POSIXSocket(const POSIXSocket&) = delete;
    POSIXSocket& operator=(const POSIXSocket&) = delete;

    static std::shared_ptr<POSIXSocket>
    connectTCPLoopback(std::uint16_t port,
                       const platform::Clock& clock = platform::Clock::system());
    static std::shared_ptr<POSIXSocket>
    connectUnix(std::string_view path, const platform::Clock& clock = platform::Clock::system());
    // `port` 0 lets the system choose; the bound port is returned.
    static std::pair<std::shared_ptr<POSIXSocket>, std::uint16_t>
    listenLoopback(std::uint16_t port, int backlog,
                   const platform::Clock& clock = platform::Clock::system());

    // On a listening socket: the next connection, blocking, with TCP_NODELAY.
    std::shared_ptr<POSIXSocket> acceptConnection();
    // A read source on this listening descriptor, not yet resumed, on a thread of its own named
    // after `threadLabel`; the socket must be owned by a shared_ptr. The descriptor stays open
    // until the source is cancelled (or destroyed), even after close().
    std::unique_ptr<ReadSource> makeAcceptSource(ReadSource::Executor executor,
                                                 std::string threadLabel,
                                                 platform::QualityOfService qos);

    // Sends every byte. With a deadline (or a timeout, re-armed after every partial send) the
    // send never blocks in the kernel and fails with sendFailed(ETIMEDOUT) once it passes.
    void sendAll(std::span<const std::uint8_t> data, std::optional<Instant> deadline,
                 std::optional<Duration> timeout);
    void sendAll(std::span<const std::uint8_t> data) { sendAll(data, std::nullopt, std::nullopt); }
    // Sends what the kernel takes at once, never waiting: the number of bytes sent, from 0
    // (socket full, closed or failed) to all of them. A failure is left for the next sendAll
    // to meet and report.
    std::size_t sendAvailable(std::span<const std::uint8_t> data) noexcept;

    // 1 to maxLength bytes; blocks until some arrive.
    std::vector<std::uint8_t> receiveChunk(std::ptrdiff_t maxLength);
    // As receiveChunk, into the caller's buffer (which receive loops reuse): the number of
    // bytes received, 1 to buffer.size(); an empty buffer fails with receiveFailed(EINVAL).
    std::size_t receiveInto(std::span<std::uint8_t> buffer);
    std::vector<std::uint8_t> receiveExactly(std::ptrdiff_t count);

    // Failures are logged, never thrown.
    void setBufferSizes(std::optional<std::int32_t> send, std::optional<std::int32_t> receive);
    void setNoDelay(bool enabled);

    enum class Direction { receiving, sending };
    // Ends one direction and keeps the other: after `sending` the peer reads what was sent and
    // then the end of the stream. Nothing happens once closed; never throws.
    void shutdown(Direction direction) noexcept;

    // Idempotent; never throws.
    void close() noexcept;

    // The descriptor number (it stays the same after close); for logs and tests.
    int descriptor() const;

private:
    int acquireDescriptor(bool nonblocking); // lock held
    int acquireOrThrowDisconnected();
    // One recv into `buffer` (not empty): 1 to buffer.size() bytes.
    std::size_t receiveSome(std::span<std::uint8_t> buffer);
    void releaseDescriptor() noexcept;
    void closeLocked() noexcept; // lock held

    const platform::Clock& clock_;
    const SendCall send_;
    mutable std::mutex lock_;
    int fd_;
    std::ptrdiff_t users_ = 0;
    bool closing_ = false;
    bool nonblocking_ = false;
};

} // namespace slatewick::transport
