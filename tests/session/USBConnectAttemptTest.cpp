#include "session/USBConnectAttempt.hpp"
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

// A usbmuxd stand-in that accepts connections and never answers.
class SilentDaemon {
public:
    SilentDaemon() {
        char folder[] = "/tmp/silentmuxXXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            return;
        }
        folder_ = folder;
        path_ = folder_ + "/usbmuxd";
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path_.c_str());
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 8) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~SilentDaemon() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }

    bool ready() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

TEST(USBConnectAttemptTest, CancelAbandonsAConnectBlockedOnASilentDaemon) {
    SilentDaemon daemon;
    ASSERT_TRUE(daemon.ready());
    const auto attempt = std::make_shared<USBConnectAttempt>();
    std::atomic<bool> registered{false};
    transport::USBMuxClient client(daemon.path(),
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
}

} // namespace
} // namespace slatewick::session
