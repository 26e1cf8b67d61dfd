#include "fake-usbmuxd/FakeUSBMuxd.hpp"

#include "TransportTestSupport.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/USBMuxClient.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace slatewick::fakeusbmuxd {
namespace {

using namespace std::chrono_literals;
using transport::DisplayTransportError;
using transport::POSIXSocket;
using Bytes = std::vector<std::uint8_t>;

constexpr auto patience = 10s;

class FakeUSBMuxdTest : public ::testing::Test {
protected:
    transport::testing::TempDir dir;
    FakeUSBMuxd daemon{dir.file("usbmuxd")};
};

Bytes pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 253);
    }
    return bytes;
}

TEST_F(FakeUSBMuxdTest, RelayDeliversWhatTheHostSentAfterTheHostHasGone) {
    auto [listener, port] = POSIXSocket::listenLoopback(0, 1);
    // The device reads nothing yet and takes little (its window is set when it is accepted),
    // so much of what the host sends is still inside the relay when the host has gone.
    listener->setBufferSizes(std::nullopt, 4096);
    daemon.attach(FakeDevice{3, "serial-3"});
    daemon.routePort(3, 24360, port);
    auto host = transport::USBMuxClient(daemon.socketPath()).connectToDevice(3, 24360);
    auto device = listener->acceptConnection();
    host->setBufferSizes(1 << 20, std::nullopt);

    const Bytes sent = pattern(256 * 1024);
    auto sending = std::async(std::launch::async, [&] {
        host->sendAll(sent);
        host->close();
    });
    ASSERT_EQ(sending.wait_for(patience), std::future_status::ready);
    sending.get();
    // Writing toward the host that has gone ends that direction with a broken pipe.
    EXPECT_TRUE(transport::testing::eventually(
        [&] {
            try {
                device->sendAll(Bytes(1024, 0x42), std::nullopt, 1s);
            } catch (const DisplayTransportError&) {
            }
            return daemon.finishedRelayDirections() >= 1;
        },
        patience));

    // Every byte the host wrote arrives, then the end of the stream.
    Bytes received;
    try {
        for (;;) {
            const auto chunk = device->receiveChunk(65536);
            received.insert(received.end(), chunk.begin(), chunk.end());
        }
    } catch (const DisplayTransportError& e) {
        EXPECT_EQ(e, DisplayTransportError::disconnected()) << e.what();
    }
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_TRUE(transport::testing::eventually(
        [&] { return daemon.finishedRelayDirections() == 2; }, patience));
}

} // namespace
} // namespace slatewick::fakeusbmuxd
