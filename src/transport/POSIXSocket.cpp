#include "transport/POSIXSocket.hpp"

#include "transport/DisplayTransportError.hpp"
#include "transport/MacErrno.hpp"
#include "transport/TransportDiagnostics.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

namespace slatewick::transport {

namespace {

// Linux has no SO_NOSIGPIPE: every send passes MSG_NOSIGNAL instead, so a send to a closed peer
// fails with EPIPE rather than raising SIGPIPE and ending the process.
#if defined(MSG_NOSIGNAL)
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0;
#endif

std::int32_t lastErrno() {
    return toMacErrno(errno);
}

sockaddr_in loopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

int pollTimeoutMilliseconds(std::int64_t remainingNs) {
    const std::int64_t ms = remainingNs / 1'000'000;
    if (ms <= 0) {
        return 1;
    }
    if (ms >= std::numeric_limits<std::int32_t>::max()) {
        return std::numeric_limits<std::int32_t>::max();
    }
    return static_cast<int>(ms);
}

// Releases the descriptor on every way out of a scope.
class Use {
public:
    explicit Use(std::function<void()> release) : release_(std::move(release)) {}
    ~Use() { release_(); }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

private:
    std::function<void()> release_;
};

} // namespace

POSIXSocket::POSIXSocket(int fd, const platform::Clock& clock, SendCall sendCall)
    : clock_(clock), send_(sendCall ? sendCall : ::send), fd_(fd) {
#if defined(SO_NOSIGPIPE)
    const int one = 1;
    if (fd_ >= 0 && ::setsockopt(fd_, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one) != 0) {
        TransportDiagnostics::shared().reportError(
            DisplayTransportError::socketOptionFailed(lastErrno()), "SO_NOSIGPIPE", std::nullopt);
    }
#endif
}

POSIXSocket::~POSIXSocket() {
    close();
}

int POSIXSocket::descriptor() const {
    std::lock_guard guard(lock_);
    return fd_;
}

int POSIXSocket::acquireDescriptor(bool nonblocking) {
    if (fd_ < 0 || closing_) {
        throw DisplayTransportError::disconnected();
    }
    if (nonblocking && !nonblocking_) {
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) {
            throw DisplayTransportError::socketOptionFailed(lastErrno());
        }
        nonblocking_ = true;
    }
    if (users_ == std::numeric_limits<std::ptrdiff_t>::max()) {
        std::abort();
    }
    ++users_;
    return fd_;
}

int POSIXSocket::acquireOrThrowDisconnected() {
    std::lock_guard guard(lock_);
    return acquireDescriptor(false);
}

void POSIXSocket::releaseDescriptor() noexcept {
    std::lock_guard guard(lock_);
    if (users_ <= 0) {
        std::abort();
    }
    --users_;
    if (users_ == 0 && closing_) {
        ::close(fd_);
    }
}

void POSIXSocket::closeLocked() noexcept {
    if (fd_ < 0 || closing_) {
        return;
    }
    closing_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (users_ == 0) {
        ::close(fd_);
    }
}

void POSIXSocket::close() noexcept {
    std::lock_guard guard(lock_);
    closeLocked();
}

void POSIXSocket::shutdown(Direction direction) noexcept {
    // Under the lock the descriptor cannot be closed, so its number is still ours.
    std::lock_guard guard(lock_);
    if (fd_ >= 0 && !closing_) {
        ::shutdown(fd_, direction == Direction::sending ? SHUT_WR : SHUT_RD);
    }
}

std::shared_ptr<POSIXSocket> POSIXSocket::connectTCPLoopback(std::uint16_t port,
                                                             const platform::Clock& clock) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw DisplayTransportError::socketCreationFailed(lastErrno());
    }
    auto socket = std::make_shared<POSIXSocket>(fd, clock);
    socket->setNoDelay(true);
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const auto error = lastErrno();
        socket->close();
        throw DisplayTransportError::connectFailed(error);
    }
    return socket;
}

std::shared_ptr<POSIXSocket> POSIXSocket::connectUnix(std::string_view path,
                                                      const platform::Clock& clock) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw DisplayTransportError::socketCreationFailed(lastErrno());
    }
    auto socket = std::make_shared<POSIXSocket>(fd, clock);
    sockaddr_un address{};
    // 103 bytes plus the terminating 0 is what fits everywhere (macOS's sun_path is 104).
    if (path.size() > 103 || path.find('\0') != std::string_view::npos ||
        path.size() >= sizeof address.sun_path) {
        socket->close();
        throw DisplayTransportError::usbmuxdError("Invalid Unix socket path");
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const auto error = lastErrno();
        socket->close();
        throw DisplayTransportError::connectFailed(error);
    }
    return socket;
}

std::pair<std::shared_ptr<POSIXSocket>, std::uint16_t>
POSIXSocket::listenLoopback(std::uint16_t port, int backlog, const platform::Clock& clock) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw DisplayTransportError::socketCreationFailed(lastErrno());
    }
    auto socket = std::make_shared<POSIXSocket>(fd, clock);
    const int one = 1;
    // Never SO_REUSEPORT: on Linux it lets any process of the same user bind the port too and
    // take a share of the connections.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in address = loopbackAddress(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const auto error = lastErrno();
        socket->close();
        throw DisplayTransportError::bindFailed(error);
    }
    if (::listen(fd, backlog) != 0) {
        const auto error = lastErrno();
        socket->close();
        throw DisplayTransportError::listenFailed(error);
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return {socket, ntohs(bound.sin_port)};
}

std::shared_ptr<POSIXSocket> POSIXSocket::acceptConnection() {
    const int fd = acquireOrThrowDisconnected();
    Use use([this] { releaseDescriptor(); });
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int accepted =
        ::accept4(fd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (accepted < 0) {
        throw DisplayTransportError::acceptFailed(lastErrno());
    }
    auto socket = std::make_shared<POSIXSocket>(accepted, clock_);
    // Clears an O_NONBLOCK inherited from a listener that an accept source made non-blocking.
    if (::fcntl(accepted, F_SETFL, 0) < 0) {
        throw DisplayTransportError::socketOptionFailed(lastErrno());
    }
    socket->setNoDelay(true);
    return socket;
}

std::unique_ptr<ReadSource> POSIXSocket::makeAcceptSource(ReadSource::Executor executor,
                                                          std::string threadLabel,
                                                          platform::QualityOfService qos) {
    // The source keeps this socket alive and its descriptor in use until it is cancelled.
    auto self = weak_from_this().lock();
    if (!self) {
        throw std::logic_error("makeAcceptSource needs a socket owned by a shared_ptr");
    }
    const int fd = acquireOrThrowDisconnected();
    if (::fcntl(fd, F_SETFL, O_NONBLOCK) < 0) {
        const auto error = lastErrno();
        releaseDescriptor();
        throw DisplayTransportError::socketOptionFailed(error);
    }
    {
        std::lock_guard guard(lock_);
        nonblocking_ = true;
    }
    return std::make_unique<ReadSource>(
        fd, std::move(executor), [self] { self->releaseDescriptor(); }, std::move(threadLabel),
        qos);
}

void POSIXSocket::sendAll(std::span<const std::uint8_t> data, std::optional<Instant> deadline,
                          std::optional<Duration> timeout) {
    std::optional<Instant> effective = deadline;
    if (!effective && timeout) {
        effective = clock_.continuousNow() + static_cast<Instant>(timeout->count());
    }
    if (data.empty()) {
        return;
    }
    int fd;
    {
        std::lock_guard guard(lock_);
        fd = acquireDescriptor(effective.has_value());
    }
    Use use([this] { releaseDescriptor(); });

    const int flags = sendFlags | (effective ? MSG_DONTWAIT : 0);
    std::size_t sent = 0;
    while (sent < data.size()) {
        if (effective && clock_.continuousNow() >= *effective) {
            throw DisplayTransportError::sendFailed(toMacErrno(ETIMEDOUT));
        }
        const ssize_t result = send_(fd, data.data() + sent, data.size() - sent, flags);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
            if (timeout) {
                effective = clock_.continuousNow() + static_cast<Instant>(timeout->count());
            }
            continue;
        }
        if (result == 0) {
            // errno is not set for a send that accepts nothing: whatever it holds is stale.
            throw DisplayTransportError::sendFailed(toMacErrno(EPIPE));
        }
        const int error = errno;
        if ((error == EAGAIN || error == EWOULDBLOCK) && effective) {
            const Instant now = clock_.continuousNow();
            const int wait = pollTimeoutMilliseconds(
                now >= *effective ? 0 : static_cast<std::int64_t>(*effective - now));
            pollfd pfd{fd, POLLOUT, 0};
            const int ready = ::poll(&pfd, 1, wait);
            if (ready < 0 && errno != EINTR) {
                throw DisplayTransportError::sendFailed(lastErrno());
            }
            if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
                throw DisplayTransportError::sendFailed(toMacErrno(EPIPE));
            }
            continue;
        }
        if (error == EINTR) {
            continue;
        }
        throw DisplayTransportError::sendFailed(toMacErrno(error));
    }
}

std::size_t POSIXSocket::sendAvailable(std::span<const std::uint8_t> data) noexcept {
    int fd;
    {
        std::lock_guard guard(lock_);
        if (fd_ < 0 || closing_ || data.empty()) {
            return 0;
        }
        fd = acquireDescriptor(false);
    }
    std::size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t result =
            ::send(fd, data.data() + sent, data.size() - sent, sendFlags | MSG_DONTWAIT);
        if (result > 0) {
            sent += static_cast<std::size_t>(result);
        } else if (result < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    releaseDescriptor();
    return sent;
}

std::size_t POSIXSocket::receiveSome(std::span<std::uint8_t> buffer) {
    const int fd = acquireOrThrowDisconnected();
    Use use([this] { releaseDescriptor(); });
    for (;;) {
        const ssize_t result = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (result > 0) {
            return static_cast<std::size_t>(result);
        }
        if (result == 0) {
            throw DisplayTransportError::disconnected();
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // Another user switched the descriptor to non-blocking; wait as a blocking recv would.
            pollfd pfd{fd, POLLIN, 0};
            const int ready = ::poll(&pfd, 1, -1);
            if (ready <= 0 && errno != EINTR) {
                throw DisplayTransportError::receiveFailed(lastErrno());
            }
            continue;
        }
        throw DisplayTransportError::receiveFailed(toMacErrno(error));
    }
}

std::vector<std::uint8_t> POSIXSocket::receiveChunk(std::ptrdiff_t maxLength) {
    if (maxLength < 1) {
        throw DisplayTransportError::receiveFailed(toMacErrno(EINVAL));
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(maxLength));
    buffer.resize(receiveSome(buffer));
    return buffer;
}

std::size_t POSIXSocket::receiveInto(std::span<std::uint8_t> buffer) {
    if (buffer.empty()) {
        throw DisplayTransportError::receiveFailed(toMacErrno(EINVAL));
    }
    return receiveSome(buffer);
}

std::vector<std::uint8_t> POSIXSocket::receiveExactly(std::ptrdiff_t count) {
    if (count < 0) {
        throw DisplayTransportError::receiveFailed(toMacErrno(EINVAL));
    }
    // Received in place: the same bytes as appending chunks, without a buffer per chunk.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count));
    std::size_t held = 0;
    while (held < bytes.size()) {
        held += receiveSome(std::span(bytes).subspan(held));
    }
    return bytes;
}

void POSIXSocket::setBufferSizes(std::optional<std::int32_t> send,
                                 std::optional<std::int32_t> receive) {
    int fd;
    {
        std::lock_guard guard(lock_);
        if (fd_ < 0 || closing_) {
            return;
        }
        ++users_;
        fd = fd_;
    }
    Use use([this] { releaseDescriptor(); });
    const auto set = [fd](int option, std::int32_t value, const char* context) {
        if (::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0) {
            TransportDiagnostics::shared().reportError(
                DisplayTransportError::socketOptionFailed(lastErrno()), context, std::nullopt);
        }
    };
    if (send) {
        set(SO_SNDBUF, *send, "SO_SNDBUF");
    }
    if (receive) {
        set(SO_RCVBUF, *receive, "SO_RCVBUF");
    }
}

void POSIXSocket::setNoDelay(bool enabled) {
    const int fd = acquireOrThrowDisconnected();
    Use use([this] { releaseDescriptor(); });
    const int value = enabled ? 1 : 0;
    if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) != 0) {
        throw DisplayTransportError::socketOptionFailed(lastErrno());
    }
}

} // namespace slatewick::transport
