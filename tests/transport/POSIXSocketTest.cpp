#include "transport/POSIXSocket.hpp"

#include "TransportTestSupport.hpp"
#include "platform/fake/FakeClock.hpp"
#include "transport/DisplayTransportError.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace slatewick::transport {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t seconds = 1'000'000'000;

template <typename F> DisplayTransportError errorOf(F&& f) {
    try {
        f();
    } catch (const DisplayTransportError& e) {
        return e;
    }
    ADD_FAILURE() << "no DisplayTransportError";
    return DisplayTransportError::usbmuxdError("no error");
}

struct Connection {
    std::shared_ptr<POSIXSocket> listener;
    std::shared_ptr<POSIXSocket> client;
    std::shared_ptr<POSIXSocket> server;
};

Connection connectPair(const platform::Clock& clock = platform::Clock::system()) {
    Connection c;
    auto [listener, port] = POSIXSocket::listenLoopback(0, 8, clock);
    EXPECT_NE(port, 0);
    c.listener = listener;
    c.client = POSIXSocket::connectTCPLoopback(port, clock);
    c.server = c.listener->acceptConnection();
    return c;
}

bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

std::size_t drainAvailable(int fd) {
    std::size_t total = 0;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) {
            return total;
        }
        total += static_cast<std::size_t>(n);
    }
}

TEST(POSIXSocket, LoopbackConnectionCarriesBytesBothWays) {
    auto c = connectPair();
    c.client->sendAll(Bytes{1, 2, 3, 4, 5});
    EXPECT_EQ(c.server->receiveExactly(5), (Bytes{1, 2, 3, 4, 5}));
    c.server->sendAll(Bytes{9}, std::nullopt, 1s);
    EXPECT_EQ(c.client->receiveChunk(100), Bytes{9});
    EXPECT_EQ(c.client->receiveExactly(0), Bytes{});

    // Into a reused buffer: only the received prefix is written, the rest stays as it was.
    Bytes buffer(8, 0xee);
    c.server->sendAll(Bytes{7, 8, 9});
    std::size_t held = 0;
    while (held < 3) {
        held += c.client->receiveInto(std::span(buffer).subspan(held));
    }
    EXPECT_EQ(buffer, (Bytes{7, 8, 9, 0xee, 0xee, 0xee, 0xee, 0xee}));
}

TEST(POSIXSocket, ArgumentAndStateErrors) {
    auto c = connectPair();
    EXPECT_EQ(errorOf([&] { c.client->receiveChunk(0); }),
              DisplayTransportError::receiveFailed(22));
    EXPECT_EQ(errorOf([&] { c.client->receiveExactly(-1); }),
              DisplayTransportError::receiveFailed(22));
    EXPECT_EQ(errorOf([&] { c.client->receiveInto({}); }),
              DisplayTransportError::receiveFailed(22));
    c.client->close();
    c.client->sendAll(Bytes{}); // empty data succeeds even when closed
    EXPECT_EQ(errorOf([&] { c.client->sendAll(Bytes{1}); }), DisplayTransportError::disconnected());
    EXPECT_EQ(errorOf([&] { c.client->receiveChunk(1); }), DisplayTransportError::disconnected());
    std::uint8_t byte = 0;
    EXPECT_EQ(errorOf([&] { c.client->receiveInto(std::span(&byte, 1)); }),
              DisplayTransportError::disconnected());
    EXPECT_EQ(errorOf([&] { c.client->setNoDelay(true); }), DisplayTransportError::disconnected());
    c.client->setBufferSizes(4096, 4096); // silently ignored
    c.listener->close();
    EXPECT_EQ(errorOf([&] { c.listener->acceptConnection(); }),
              DisplayTransportError::disconnected());
}

TEST(POSIXSocket, PeerThatLeavesGivesDisconnectedAndBrokenPipeWithoutSignal) {
    auto c = connectPair();
    c.server->close();
    EXPECT_EQ(errorOf([&] { c.client->receiveChunk(10); }), DisplayTransportError::disconnected());
    const Bytes block(65536, 7);
    const auto error = errorOf([&] {
        for (int i = 0; i < 100; ++i) {
            c.client->sendAll(block);
        }
    });
    EXPECT_EQ(error.kind(), DisplayTransportError::Kind::sendFailed);
    EXPECT_TRUE(error.errnoValue() == 32 || error.errnoValue() == 54) << error.errnoValue();
}

TEST(POSIXSocket, SendThatAcceptsNothingIsABrokenPipeWhateverErrnoHeld) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    POSIXSocket peer(fds[1]);
    POSIXSocket socket(fds[0], platform::Clock::system(),
                       [](int, const void*, std::size_t, int) -> ssize_t {
                           errno = ENOENT; // left over from some earlier call
                           return 0;
                       });
    EXPECT_EQ(errorOf([&] {
                  socket.sendAll(Bytes{1, 2, 3});
              }),
              DisplayTransportError::sendFailed(32));
    EXPECT_EQ(errorOf([&] {
                  socket.sendAll(Bytes{1, 2, 3}, std::nullopt, 10s);
              }),
              DisplayTransportError::sendFailed(32));
}

TEST(POSIXSocket, ShuttingDownOneDirectionKeepsTheOther) {
    auto c = connectPair();
    c.client->sendAll(Bytes{1, 2, 3});
    c.client->shutdown(POSIXSocket::Direction::sending);
    // The peer reads what was in flight, then the end of the stream.
    EXPECT_EQ(c.server->receiveExactly(3), (Bytes{1, 2, 3}));
    EXPECT_EQ(errorOf([&] { c.server->receiveChunk(1); }), DisplayTransportError::disconnected());
    // The other way still carries bytes.
    c.server->sendAll(Bytes{4, 5});
    EXPECT_EQ(c.client->receiveExactly(2), (Bytes{4, 5}));
    EXPECT_EQ(errorOf([&] { c.client->sendAll(Bytes{6}); }).kind(),
              DisplayTransportError::Kind::sendFailed);

    c.server->shutdown(POSIXSocket::Direction::receiving);
    EXPECT_EQ(errorOf([&] { c.server->receiveChunk(1); }), DisplayTransportError::disconnected());
    c.server->close();
    c.server->shutdown(POSIXSocket::Direction::sending); // once closed, nothing happens
}

TEST(POSIXSocket, ConnectFailuresCloseTheHalfMadeSocket) {
    auto [listener, port] = POSIXSocket::listenLoopback(0, 1);
    listener->close();
    EXPECT_EQ(errorOf([&] { POSIXSocket::connectTCPLoopback(port); }),
              DisplayTransportError::connectFailed(61));
    testing::TempDir dir;
    EXPECT_EQ(errorOf([&] { POSIXSocket::connectUnix(dir.file("nothing")); }),
              DisplayTransportError::connectFailed(2));
    auto [first, taken] = POSIXSocket::listenLoopback(0, 1);
    const auto bindError = errorOf([&] {
        // A second listener on a port bound without SO_REUSEPORT by another socket.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        POSIXSocket holder(fd);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(fd, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        POSIXSocket::listenLoopback(ntohs(address.sin_port), 1);
    });
    EXPECT_EQ(bindError, DisplayTransportError::bindFailed(48));
}

TEST(POSIXSocket, LoopbackListenersReuseAddressesButNeverShareTheirPort) {
    auto [listener, port] = POSIXSocket::listenLoopback(0, 8);
    const auto option = [fd = listener->descriptor()](int name) {
        int value = -1;
        socklen_t length = sizeof value;
        EXPECT_EQ(::getsockopt(fd, SOL_SOCKET, name, &value, &length), 0);
        return value;
    };
    EXPECT_NE(option(SO_REUSEADDR), 0);
    EXPECT_EQ(option(SO_REUSEPORT), 0);

    // Another socket of this user that asks to share the port is refused.
    const int intruder = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(intruder, 0);
    POSIXSocket holder(intruder);
    const int one = 1;
    ASSERT_EQ(::setsockopt(intruder, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one), 0);
    ASSERT_EQ(::setsockopt(intruder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(intruder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(errno, EADDRINUSE);
}

TEST(POSIXSocket, UnixPathsMustFitAndHoldNoZeroByte) {
    testing::TempDir dir;
    std::string path = dir.path() + "/";
    path += std::string(103 - path.size(), 's');
    ASSERT_EQ(path.size(), 103u);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    POSIXSocket listener(fd);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 1), 0);

    EXPECT_NE(POSIXSocket::connectUnix(path), nullptr);
    const auto invalid = DisplayTransportError::usbmuxdError("Invalid Unix socket path");
    EXPECT_EQ(errorOf([&] { POSIXSocket::connectUnix(path + "s"); }), invalid);
    EXPECT_EQ(errorOf([&] { POSIXSocket::connectUnix(std::string("/tmp/a\0b", 8)); }), invalid);
}

TEST(POSIXSocket, DeadlineAlreadyPassedFailsBeforeSending) {
    platform::FakeClock clock(100 * seconds);
    auto c = connectPair(clock);
    EXPECT_EQ(errorOf([&] {
                  c.client->sendAll(Bytes{1, 2, 3}, 100 * seconds, std::nullopt);
              }),
              DisplayTransportError::sendFailed(60));
    EXPECT_EQ(errorOf([&] {
                  c.client->sendAll(Bytes{1, 2, 3}, 50 * seconds, 10s);
              }),
              DisplayTransportError::sendFailed(60));
    EXPECT_EQ(drainAvailable(c.server->descriptor()), 0u);
}

// A connected Unix socket pair: there, bytes reach the reader the moment send() accepts them, so
// new data means the sender made progress.
Connection unixPair(const platform::Clock& clock) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Connection c;
    c.client = std::make_shared<POSIXSocket>(fds[0], clock);
    c.server = std::make_shared<POSIXSocket>(fds[1], clock);
    c.client->setBufferSizes(16384, 16384);
    c.server->setBufferSizes(16384, 16384);
    return c;
}

// A reader that lets four (fake) seconds pass at every step. Stepping on progress, it takes
// everything waiting once the sender has made progress, so the time between two steps always
// holds some progress of the sender. Stepping on time, it takes at most a few bytes each step,
// so the clock passes any deadline long before the whole send could have gone through.
struct SlowReader {
    enum class Step { onProgress, onTime };

    platform::FakeClock& clock;
    int fd;
    Step step;
    std::size_t received = 0;
    std::atomic<bool> stop{false};

    void run(std::size_t expected) {
        while (!stop && received < expected) {
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 100) <= 0) {
                continue;
            }
            clock.advance(std::chrono::seconds(4));
            if (step == Step::onProgress) {
                received += drainAvailable(fd);
                continue;
            }
            char piece[4096];
            const ssize_t n = ::recv(fd, piece, sizeof piece, MSG_DONTWAIT);
            received += n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }
};

TEST(POSIXSocket, TimeoutBoundsTimeWithoutProgressWhileDeadlineBoundsTheWholeSend) {
    const Bytes big(4 << 20, 0x5a);
    {
        platform::FakeClock clock(1 * seconds);
        auto c = unixPair(clock);
        SlowReader reader{clock, c.server->descriptor(), SlowReader::Step::onProgress};
        std::thread t([&] { reader.run(big.size()); });
        try {
            c.client->sendAll(big, std::nullopt, 5s);
        } catch (const DisplayTransportError& e) {
            ADD_FAILURE() << e.debugDescription() << " after " << reader.received;
        }
        reader.stop = true;
        t.join();
        EXPECT_EQ(reader.received, big.size());
    }
    {
        platform::FakeClock clock(1 * seconds);
        auto c = unixPair(clock);
        SlowReader reader{clock, c.server->descriptor(), SlowReader::Step::onTime};
        std::thread t([&] { reader.run(big.size()); });
        const auto error = errorOf([&] { c.client->sendAll(big, 6 * seconds, std::nullopt); });
        reader.stop = true;
        t.join();
        EXPECT_EQ(error, DisplayTransportError::sendFailed(60));
        EXPECT_LT(reader.received, big.size());
    }
}

TEST(POSIXSocket, NonBlockingDescriptorFailsPlainSendsButNotReceives) {
    auto c = connectPair();
    c.client->sendAll(Bytes{1}, std::nullopt, 10s); // switches the descriptor to non-blocking
    EXPECT_EQ(c.server->receiveExactly(1), Bytes{1});
    const Bytes block(1 << 20, 1);
    const auto error = errorOf([&] {
        for (int i = 0; i < 64; ++i) {
            c.client->sendAll(block);
        }
    });
    EXPECT_EQ(error, DisplayTransportError::sendFailed(35));

    testing::BlockingCall receiving;
    auto later = std::async(std::launch::async, [&] {
        receiving.enter();
        return c.client->receiveChunk(10);
    });
    EXPECT_TRUE(receiving.waitUntilBlocked(10s));
    c.server->sendAll(Bytes{42});
    ASSERT_EQ(later.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(later.get(), Bytes{42});
}

TEST(POSIXSocket, SendAvailableTakesWhatFitsWithoutWaitingOrSwitchingTheDescriptor) {
    auto c = connectPair();
    c.client->setBufferSizes(4096, 4096);
    c.server->setBufferSizes(4096, 4096);
    EXPECT_EQ(c.client->sendAvailable(Bytes{1, 2, 3}), 3u);
    EXPECT_EQ(c.server->receiveExactly(3), (Bytes{1, 2, 3}));

    // More than the buffers hold: part goes, the call returns at once, and the descriptor
    // stays blocking (a plain send after it must not fail with EAGAIN).
    const Bytes block(1 << 20, 5);
    const std::size_t first = c.client->sendAvailable(block);
    EXPECT_GT(first, 0u);
    EXPECT_LT(first, block.size());
    EXPECT_EQ(c.client->sendAvailable(block), 0u);
    EXPECT_EQ(::fcntl(c.client->descriptor(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(drainAvailable(c.server->descriptor()) > 0, true);

    // Failures are not reported here: a gone peer or a closed socket takes nothing.
    c.server->close();
    std::size_t afterPeerLeft = 0;
    for (int i = 0; i < 100; ++i) {
        afterPeerLeft = c.client->sendAvailable(block);
        if (afterPeerLeft == 0) {
            break;
        }
    }
    EXPECT_EQ(afterPeerLeft, 0u);
    c.client->close();
    EXPECT_EQ(c.client->sendAvailable(Bytes{1}), 0u);
}

TEST(POSIXSocket, CloseWakesBlockedCallsAndClosesTheDescriptorOnceAfterThem) {
    auto c = connectPair();
    c.client->setBufferSizes(16384, 16384);
    c.server->setBufferSizes(16384, 16384);
    const int fd = c.client->descriptor();

    testing::BlockingCall receiving;
    testing::BlockingCall sending;
    const Bytes big(8 << 20, 3);
    auto receive = std::async(std::launch::async, [&] {
        receiving.enter();
        return errorOf([&] { c.client->receiveChunk(100); });
    });
    auto send = std::async(std::launch::async, [&] {
        sending.enter();
        return errorOf([&] { c.client->sendAll(big, std::nullopt, 60s); });
    });
    EXPECT_TRUE(receiving.waitUntilBlocked(10s));
    EXPECT_TRUE(sending.waitUntilBlocked(10s));
    EXPECT_TRUE(isOpen(fd));
    c.client->close();

    ASSERT_EQ(receive.wait_for(10s), std::future_status::ready);
    ASSERT_EQ(send.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(receive.get(), DisplayTransportError::disconnected());
    EXPECT_EQ(send.get(), DisplayTransportError::sendFailed(32));
    EXPECT_FALSE(isOpen(fd));

    // The number is free again; a second close and the destruction must leave its new owner be.
    const int reused = ::socket(AF_INET, SOCK_STREAM, 0);
    c.client->close();
    c.client.reset();
    EXPECT_TRUE(isOpen(reused));
    ::close(reused);
}

TEST(POSIXSocket, AcceptSourceRunsItsHandlerAndAcceptedSocketsBlock) {
    auto [listener, port] = POSIXSocket::listenLoopback(0, 8);
    std::promise<std::shared_ptr<POSIXSocket>> accepted;
    auto source =
        listener->makeAcceptSource({}, "slatewick.test", platform::QualityOfService::unspecified);
    source->setEventHandler([&, l = listener] {
        try {
            accepted.set_value(l->acceptConnection());
        } catch (...) {
        }
    });
    source->resume();
    auto client = POSIXSocket::connectTCPLoopback(port);
    auto future = accepted.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    auto server = future.get();
    EXPECT_EQ(::fcntl(server->descriptor(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(listener->descriptor(), F_GETFL) & O_NONBLOCK, 0);

    // The source holds the listener's descriptor: close() cannot free it until it is cancelled.
    const int fd = listener->descriptor();
    listener->close();
    EXPECT_TRUE(isOpen(fd));
    source->cancel();
    source.reset();
    EXPECT_FALSE(isOpen(fd));
}

// A socket kept for a send from an exit handler; never freed.
std::shared_ptr<POSIXSocket>* exitingSocket = nullptr;

void sendWhileExiting() {
    try {
        (*exitingSocket)->sendAll(Bytes{2}, std::nullopt, 1s);
        std::_Exit(0);
    } catch (...) {
        std::_Exit(2);
    }
}

TEST(POSIXSocketDeathTest, DefaultClockOutlivesTheDestructorsOfStatics) {
    // Threads that outlive main(), such as a writer's queue finishing its last write, still
    // read the clock of their socket while the process exits. The handler registered first
    // runs after the destructors of every static made later, the default clock included.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(sendWhileExiting);
            int fds[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
                std::_Exit(3);
            }
            exitingSocket = new std::shared_ptr<POSIXSocket>(std::make_shared<POSIXSocket>(fds[0]));
            (*exitingSocket)->sendAll(Bytes{1}, std::nullopt, 1s);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace slatewick::transport
