#include "transport/USBMuxClient.hpp"

#include "TransportTestSupport.hpp"
#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "platform/CurrentThread.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/PropertyListError.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace slatewick::transport {
namespace {

using namespace std::chrono_literals;
using fakeusbmuxd::FakeDevice;
using fakeusbmuxd::FakeUSBMuxd;
using Bytes = std::vector<std::uint8_t>;

template <typename F> DisplayTransportError errorOf(F&& f) {
    try {
        f();
    } catch (const DisplayTransportError& e) {
        return e;
    }
    ADD_FAILURE() << "no DisplayTransportError";
    return DisplayTransportError::usbmuxdError("no error");
}

// Echoes every byte back on each accepted connection, standing in for the iPad's port.
class EchoServer {
public:
    EchoServer() {
        auto [listener, port] = POSIXSocket::listenLoopback(0, 8);
        listener_ = listener;
        port_ = port;
        thread_ = std::thread([this] {
            try {
                for (;;) {
                    auto connection = listener_->acceptConnection();
                    try {
                        for (;;) {
                            connection->sendAll(connection->receiveChunk(4096));
                        }
                    } catch (const DisplayTransportError&) {
                    }
                }
            } catch (const DisplayTransportError&) {
            }
        });
    }
    ~EchoServer() {
        listener_->close();
        thread_.join();
    }
    std::uint16_t port() const { return port_; }

private:
    std::shared_ptr<POSIXSocket> listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

class USBMuxClientTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    FakeUSBMuxd daemon{dir.file("usbmuxd")};
    USBMuxClient client{daemon.socketPath()};
};

TEST_F(USBMuxClientTest, ConnectSplicesToTheDevicePort) {
    EchoServer echo;
    daemon.attach(FakeDevice{3, "serial-3"});
    daemon.routePort(3, 24360, echo.port());

    auto socket = client.connectToDevice(3, 24360);
    socket->sendAll(Bytes{'p', 'i', 'n', 'g'});
    EXPECT_EQ(socket->receiveExactly(4), (Bytes{'p', 'i', 'n', 'g'}));

    const auto requests = daemon.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].tag, 1u);
    const PropertyListDictionary expected{
        {"MessageType", "Connect"},          {"DeviceID", std::int64_t{3}},
        {"PortNumber", std::int64_t{10335}}, {"ProgName", "SlatewickNova"},
        {"ClientVersionString", "1.0"},
    };
    EXPECT_EQ(requests[0].message, expected);
}

TEST_F(USBMuxClientTest, SpliceCarriesLargeTransfersToReadersThatFallBehind) {
    auto [listener, port] = POSIXSocket::listenLoopback(0, 1);
    daemon.attach(FakeDevice{3, "serial-3"});
    daemon.routePort(3, 24361, port);
    auto host = client.connectToDevice(3, 24361);
    auto device = listener->acceptConnection();

    // Far more than every socket buffer on the way holds, so the daemon's sends meet full
    // buffers in both directions while neither reader is reading yet.
    const std::size_t size = 8 << 20;
    const auto pattern = [](std::size_t i, std::uint8_t salt) {
        return static_cast<std::uint8_t>((i * 31 + i / 251) ^ salt);
    };
    Bytes toHost(size), toDevice(size);
    for (std::size_t i = 0; i < size; ++i) {
        toHost[i] = pattern(i, 0x5a);
        toDevice[i] = pattern(i, 0xa5);
    }
    testing::BlockingCall deviceSending;
    testing::BlockingCall hostSending;
    auto fromDevice = std::async(std::launch::async, [&] {
        deviceSending.enter();
        device->sendAll(toHost);
    });
    auto fromHost = std::async(std::launch::async, [&] {
        hostSending.enter();
        host->sendAll(toDevice);
    });
    EXPECT_TRUE(deviceSending.waitUntilBlocked(10s));
    EXPECT_TRUE(hostSending.waitUntilBlocked(10s));
    auto atDevice = std::async(std::launch::async, [&] {
        return device->receiveExactly(static_cast<std::ptrdiff_t>(size));
    });
    EXPECT_TRUE(host->receiveExactly(static_cast<std::ptrdiff_t>(size)) == toHost);
    EXPECT_TRUE(atDevice.get() == toDevice);
    fromDevice.get();
    fromHost.get();
}

TEST_F(USBMuxClientTest, ReplyCodesBecomeTheirErrors) {
    daemon.attach(FakeDevice{3, "serial-3"});
    daemon.refusePort(3, 24361, 3);
    daemon.refusePort(3, 5000, 7);
    EXPECT_EQ(errorOf([&] { client.connectToDevice(3, 24361); }),
              DisplayTransportError::usbmuxdConnectRefused(24361, 3));
    EXPECT_EQ(errorOf([&] { client.connectToDevice(3, 5000); }),
              DisplayTransportError::usbmuxdConnectFailed(5000, 7));
    EXPECT_EQ(errorOf([&] { client.connectToDevice(8, 24360); }),
              DisplayTransportError::usbmuxdDeviceNotFound(8, 2));
    // A route to a port where nothing listens is refused like a closed app.
    auto [closed, port] = POSIXSocket::listenLoopback(0, 1);
    closed->close();
    daemon.routePort(3, 24360, port);
    EXPECT_EQ(errorOf([&] { client.connectToDevice(3, 24360); }),
              DisplayTransportError::usbmuxdConnectRefused(24360, 3));

    const auto requests = daemon.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].tag, i + 1);
    }
}

TEST_F(USBMuxClientTest, RepliesWithoutAnIntegerNumberFailWithMinusOne) {
    for (const auto& reply : {PropertyListDictionary{{"MessageType", "Result"}},
                              PropertyListDictionary{{"MessageType", "Result"}, {"Number", "0"}}}) {
        daemon.overrideConnectReply(reply);
        EXPECT_EQ(errorOf([&] { client.connectToDevice(3, 24360); }),
                  DisplayTransportError::usbmuxdConnectFailed(24360, -1));
    }
}

TEST_F(USBMuxClientTest, ClosingTheAnnouncedSocketAbortsAWaitingConnect) {
    // A daemon that accepts and never answers.
    testing::TempDir silentDir;
    const std::string path = silentDir.file("silent");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    POSIXSocket silent(fd);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 4), 0);

    std::promise<std::shared_ptr<POSIXSocket>> announced;
    USBMuxClient aborting(path,
                          [&](const std::shared_ptr<POSIXSocket>& s) { announced.set_value(s); });
    testing::BlockingCall connecting;
    auto attempt = std::async(std::launch::async, [&] {
        connecting.enter();
        return errorOf([&] { aborting.connectToDevice(1, 24360); });
    });
    auto socket = announced.get_future().get();
    // Blocked again after the announcement: waiting for an answer that never comes.
    EXPECT_TRUE(connecting.waitUntilBlocked(10s));
    socket->close();
    ASSERT_EQ(attempt.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(attempt.get(), DisplayTransportError::disconnected());
}

TEST_F(USBMuxClientTest, ConnectWithoutDaemonFailsToConnect) {
    USBMuxClient nobody(dir.file("absent"));
    EXPECT_EQ(errorOf([&] { nobody.connectToDevice(1, 24360); }),
              DisplayTransportError::connectFailed(2));
}

std::optional<USBMuxEvent> nextEvent(USBMuxEventStream& events) {
    auto next = events.nextFor(10s);
    EXPECT_NE(next.status, USBMuxEventStream::Stream::Status::timedOut);
    return next.element;
}

TEST_F(USBMuxClientTest, ListenReportsAttachedDevicesThenAttachAndDetach) {
    daemon.attach(FakeDevice{1, "first"});
    daemon.attach(FakeDevice{2, "wifi", "Network"});
    auto events = client.listenForDevices();
    EXPECT_EQ(nextEvent(events), USBMuxEvent::attached({1, "first", "USB"}));
    ASSERT_TRUE(daemon.waitForListeners(1, 10s));

    daemon.attach(FakeDevice{4, std::nullopt});
    daemon.sendToListeners({{"MessageType", "Result"}, {"Number", std::int64_t{0}}});
    daemon.sendToListeners({{"MessageType", "Paired"}, {"DeviceID", std::int64_t{4}}});
    daemon.detach(1);
    EXPECT_EQ(nextEvent(events), USBMuxEvent::attached({4, "", "USB"}));
    EXPECT_EQ(nextEvent(events), USBMuxEvent::detached(1));

    const auto requests = daemon.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].message, (PropertyListDictionary{{"MessageType", "Listen"},
                                                           {"ProgName", "SlatewickNova"},
                                                           {"ClientVersionString", "1.0"}}));
}

template <typename Error> std::string endOf(USBMuxEventStream& events) {
    try {
        for (;;) {
            auto next = events.nextFor(10s);
            if (next.status == USBMuxEventStream::Stream::Status::timedOut) {
                return "timed out";
            }
            if (next.status == USBMuxEventStream::Stream::Status::finished) {
                return "finished";
            }
        }
    } catch (const Error& e) {
        return e.what();
    }
}

TEST_F(USBMuxClientTest, ListenEndsWithTheErrorThatStoppedIt) {
    {
        daemon.setListenResult(1);
        auto events = client.listenForDevices();
        EXPECT_EQ(endOf<DisplayTransportError>(events), "usbmuxd error: Listen request rejected");
        EXPECT_EQ(events.next(), std::nullopt); // the error is thrown once
    }
    daemon.setListenResult(0);
    {
        auto events = client.listenForDevices();
        ASSERT_TRUE(daemon.waitForAcceptedListens(1, 10s));
        daemon.sendToListeners({{"MessageType", "Result"}, {"Number", std::int64_t{1}}});
        EXPECT_EQ(endOf<DisplayTransportError>(events), "usbmuxd error: Listen request rejected");
    }
    {
        auto events = client.listenForDevices();
        ASSERT_TRUE(daemon.waitForAcceptedListens(2, 10s));
        daemon.sendRawToListeners(Bytes{15, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(endOf<DisplayTransportError>(events),
                  "usbmuxd error: Malformed usbmuxd packet length 15");
    }
    {
        auto events = client.listenForDevices();
        ASSERT_TRUE(daemon.waitForAcceptedListens(3, 10s));
        // 16-byte header announcing 27 bytes, then 11 bytes that are no property list.
        const std::string raw =
            std::string("\x1b\0\0\0\x01\0\0\0\x08\0\0\0\0\0\0\0", 16) + "not a plist";
        daemon.sendRawToListeners(Bytes(raw.begin(), raw.end()));
        EXPECT_NE(endOf<PropertyListError>(events), "timed out");
    }
    {
        auto events = client.listenForDevices();
        ASSERT_TRUE(daemon.waitForAcceptedListens(4, 10s));
        daemon.stop();
        EXPECT_EQ(endOf<DisplayTransportError>(events), "Transport disconnected");
    }
}

TEST_F(USBMuxClientTest, ListenWorkerRunsNamedAtUtilityQualityOfService) {
    const int mainNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const int expected =
        std::min(mainNice + *platform::niceIncrement(platform::QualityOfService::utility), 19);
    auto events = client.listenForDevices();
    ASSERT_TRUE(daemon.waitForListeners(1, 10s));
    EXPECT_EQ(testing::niceOfThreadsNamed("slatewick.usbev"), std::vector<int>{expected});
}

TEST_F(USBMuxClientTest, EndingTheStreamClosesTheListenConnection) {
    {
        auto events = client.listenForDevices();
        ASSERT_TRUE(daemon.waitForListeners(1, 10s));
        events.cancel();
        EXPECT_EQ(events.next(), std::nullopt);
    }
    // Ended before the worker has even connected: it closes its socket and finishes quietly.
    for (int i = 0; i < 20; ++i) {
        auto events = client.listenForDevices();
    }
    {
        auto events = client.listenForDevices();
        EXPECT_TRUE(daemon.waitForListeners(1, 10s));
    }
}

TEST(USBMuxClientSocketPath, EnvironmentNamesAnotherUnixSocket) {
    const auto resolve = [](const char* env) {
        return USBMuxClient::resolveSocketPath(USBMuxFraming::defaultSocketPath, env);
    };
    EXPECT_EQ(resolve(nullptr), "/var/run/usbmuxd");
    EXPECT_EQ(resolve(""), "/var/run/usbmuxd");
    EXPECT_EQ(resolve("UNIX:/tmp/fake"), "/tmp/fake");
    EXPECT_EQ(resolve("/tmp/plain"), "/tmp/plain");
    EXPECT_EQ(USBMuxClient::resolveSocketPath("/elsewhere", "/tmp/plain"), "/elsewhere");
    EXPECT_THROW(resolve("127.0.0.1:27015"), DisplayTransportError);
    EXPECT_THROW(resolve("UNIX:"), DisplayTransportError);
}

TEST(USBMuxClientSocketPath, EnvironmentOverrideReachesTheFakeDaemon) {
    testing::TempDir dir;
    FakeUSBMuxd daemon(dir.file("mux"));
    daemon.attach(FakeDevice{5, "env"});
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + daemon.socketPath()).c_str(), 1);
    USBMuxClient client;
    ::unsetenv("USBMUXD_SOCKET_ADDRESS");
    EXPECT_EQ(client.socketPath(), daemon.socketPath());
    auto events = client.listenForDevices();
    EXPECT_EQ(nextEvent(events), USBMuxEvent::attached({5, "env", "USB"}));
}

} // namespace
} // namespace slatewick::transport
