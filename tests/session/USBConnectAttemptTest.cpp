#include "session/USBConnectAttempt.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/USBMuxClient.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace slatewick::session {
namespace {

using transport::POSIXSocket;

// A connected pair: the POSIXSocket under test and the raw peer end that sees its close.
struct SocketPair {
    std::shared_ptr<POSIXSocket> socket;
    int peer = -1;

    SocketPair() {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
            socket = std::make_shared<POSIXSocket>(fds[0]);
            peer = fds[1];
        }
    }
    ~SocketPair() {
        if (peer >= 0) {
            ::close(peer);
        }
    }

    // The peer reads end of stream once the socket is shut down or closed.
    bool peerSeesClose() const {
        char byte;
        return ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
    }
};

TEST(USBConnectAttemptTest, CancelClosesRegisteredSocketsAndEveryLaterOne) {
    const auto attempt = std::make_shared<USBConnectAttempt>();
    EXPECT_EQ(attempt->socketCount(), 0u);
    SocketPair first;
    SocketPair second;
    ASSERT_TRUE(first.socket && second.socket);

    attempt->registerSocket(first.socket);
    EXPECT_EQ(attempt->socketCount(), 1u);
    EXPECT_FALSE(first.peerSeesClose());

    attempt->cancel();
    EXPECT_TRUE(first.peerSeesClose());
    EXPECT_EQ(attempt->socketCount(), std::nullopt);

    attempt->registrar()(second.socket);
    EXPECT_TRUE(second.peerSeesClose());
    EXPECT_EQ(attempt->socketCount(), std::nullopt);

    attempt->cancel();
    EXPECT_EQ(attempt->socketCount(), std::nullopt);
}

TEST(USBConnectAttemptTest, RegistrarOfAGoneAttemptClosesTheSocket) {
    SocketPair pair;
    ASSERT_TRUE(pair.socket);
    auto callback = std::make_shared<USBConnectAttempt>()->registrar();
    callback(pair.socket);
    EXPECT_TRUE(pair.peerSeesClose());
}

TEST(USBConnectAttemptTest, CancelAbandonsAConnectBlockedOnASilentDaemon) {
    char folder[] = "/tmp/silentmuxXXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    fakeusbmuxd::FakeUSBMuxd daemon(std::string(folder) + "/usbmuxd");
    daemon.setSilent(true);
    const auto attempt = std::make_shared<USBConnectAttempt>();
    std::atomic<bool> registered{false};
    transport::USBMuxClient client(daemon.socketPath(),
                                   [&, forward = attempt->registrar()](const auto& socket) {
                                       forward(socket);
                                       registered = true;
                                   });

    auto connect = std::async(std::launch::async, [&] {
        try {
            client.connectToDevice(1, 24360);
            return std::string("connected");
        } catch (const transport::DisplayTransportError& error) {
            return error.debugDescription();
        }
    });
    while (!registered &&
           connect.wait_for(std::chrono::milliseconds(1)) == std::future_status::timeout) {
    }
    ASSERT_TRUE(registered);
    // The connect stays blocked until the attempt is given up.
    EXPECT_EQ(connect.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    attempt->cancel();
    ASSERT_EQ(connect.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_NE(connect.get(), "connected");
    ASSERT_EQ(daemon.requests().size(), 1u)
        << "the Connect reached the daemon and stayed unanswered";
    daemon.stop();
    ::rmdir(folder);
}

} // namespace
} // namespace slatewick::session
