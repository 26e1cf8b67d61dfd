#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "platform/fake/LogCapture.hpp"
#include "protocol/DisplayMessage.hpp"
#include "session/POSIXStandbyPresenceSocket.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/TransportTestSupport.hpp"
#include "transport/USBMuxClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace slatewick::session {
namespace {

using transport::POSIXSocket;

class StandbyPresenceSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "standbyXXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        daemon_ = std::make_unique<fakeusbmuxd::FakeUSBMuxd>((folder_ / "usbmuxd").string());
        auto [listener, port] = POSIXSocket::listenLoopback(0, 4);
        listener_ = listener;
        daemon_->attach({7, "SERIAL7"});
        daemon_->routePort(7, 24360, port);
    }
    void TearDown() override {
        daemon_->stop();
        listener_->close();
        std::filesystem::remove_all(folder_);
    }

    std::filesystem::path folder_;
    std::unique_ptr<fakeusbmuxd::FakeUSBMuxd> daemon_;
    std::shared_ptr<POSIXSocket> listener_;
};

TEST_F(StandbyPresenceSocketTest, DefaultLinkSendsFramesReadsBytesAndDrainsOnClose) {
    transport::USBMuxClient client(daemon_->socketPath());
    const auto link = makeStandbySocket(client, 7);
    const auto peer = listener_->acceptConnection();

    const auto standby = protocol::encodeMessage(protocol::DisplayMessage::sessionStandby());
    link->sendMessage(protocol::DisplayMessage::sessionStandby());
    EXPECT_EQ(peer->receiveExactly(static_cast<std::ptrdiff_t>(standby.size())), standby);

    const std::vector<std::uint8_t> hello{1, 2, 3};
    peer->sendAll(hello);
    EXPECT_EQ(link->receive(65536), hello);

    link->sendMessage(protocol::DisplayMessage::hostWillTerminate());
    link->close();
    const auto terminating = protocol::encodeMessage(protocol::DisplayMessage::hostWillTerminate());
    EXPECT_EQ(peer->receiveExactly(static_cast<std::ptrdiff_t>(terminating.size())), terminating);
    EXPECT_THROW(peer->receiveChunk(1), transport::DisplayTransportError);
}

TEST_F(StandbyPresenceSocketTest, CloseNowWakesABlockedReceive) {
    transport::USBMuxClient client(daemon_->socketPath());
    const auto link = makeStandbySocket(client, 7);
    const auto peer = listener_->acceptConnection();
    transport::testing::BlockingCall receiving;
    std::thread closer([&] {
        EXPECT_TRUE(receiving.waitUntilBlocked(std::chrono::seconds(10)));
        link->closeNow();
    });
    receiving.enter();
    EXPECT_THROW(link->receive(65536), transport::DisplayTransportError);
    closer.join();
}

TEST_F(StandbyPresenceSocketTest, CustomProviderIsUsedWithoutAnyUSBMuxdConnect) {
    transport::USBMuxClient client(daemon_->socketPath());
    std::shared_ptr<StandbyPresenceSocket> made;
    const auto provider = [&](transport::USBMuxClient&, std::int64_t deviceID) {
        EXPECT_EQ(deviceID, 7);
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ::close(fds[1]);
        auto socket = std::make_shared<POSIXSocket>(fds[0]);
        made = std::make_shared<POSIXStandbyPresenceSocket>(
            socket, transport::ControlWriter::create(socket, std::chrono::seconds(2)));
        return made;
    };
    EXPECT_EQ(makeStandbySocket(client, 7, provider), made);
    EXPECT_EQ(daemon_->connectionCount(), 0u);
    EXPECT_TRUE(daemon_->requests().empty());
}

TEST_F(StandbyPresenceSocketTest, WriteFailureIsLoggedOnce) {
    platform::LogCapture capture;
    transport::USBMuxClient client(daemon_->socketPath());
    const auto link = makeStandbySocket(client, 7);
    listener_->acceptConnection()->close();

    EXPECT_TRUE(transport::testing::eventually(
        [&] {
            try {
                link->sendMessage(protocol::DisplayMessage::sessionStandby());
            } catch (const transport::DisplayTransportError&) {
            }
            return capture.count("Standby write failed: ") > 0;
        },
        std::chrono::seconds(10)));
    for (int i = 0; i < 5; ++i) {
        EXPECT_THROW(link->sendMessage(protocol::DisplayMessage::sessionStandby()),
                     transport::DisplayTransportError);
    }
    link->close();
    EXPECT_EQ(capture.count("Standby write failed: "), 1u);
    for (const auto& entry : capture.entries()) {
        if (entry.message.starts_with("Standby write failed: ")) {
            EXPECT_EQ(entry.level, platform::LogLevel::error);
            EXPECT_EQ(entry.subsystem, "com.tallowfen.slatewicknova.mac");
            EXPECT_EQ(entry.category, "Standby");
        }
    }
}

} // namespace
} // namespace slatewick::session
