#include "fake-usbmuxd/FakeUSBMuxd.hpp"

#include "TransportTestSupport.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/USBMuxClient.hpp"
#include "transport/USBMuxFraming.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace slatewick::fakeusbmuxd {
namespace {

using namespace std::chrono_literals;
using platform::DefaultsValue;
using transport::DisplayTransportError;
using transport::POSIXSocket;
using transport::PropertyListDictionary;
using Bytes = std::vector<std::uint8_t>;
namespace framing = transport::USBMuxFraming;

constexpr auto patience = 10s;

Bytes packet(std::uint32_t version, std::uint32_t type, std::uint32_t tag, const Bytes& body) {
    Bytes bytes;
    for (const std::uint32_t field :
         {static_cast<std::uint32_t>(16 + body.size()), version, type, tag}) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(field >> shift));
        }
    }
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

Bytes plistBody(const PropertyListDictionary& message) {
    const Bytes whole = framing::encodePacket(message, 0);
    return Bytes(whole.begin() + framing::headerSize, whole.end());
}

// A client that speaks to the daemon byte by byte, to see exactly what it answers.
class RawClient {
public:
    explicit RawClient(const FakeUSBMuxd& daemon)
        : socket_(POSIXSocket::connectUnix(daemon.socketPath())) {}

    void send(const Bytes& bytes) { socket_->sendAll(bytes); }
    void send(std::uint32_t tag, const PropertyListDictionary& message) {
        send(framing::encodePacket(message, tag));
    }
    // The next packet whole: header and body.
    Bytes receive() {
        Bytes bytes = socket_->receiveExactly(framing::headerSize);
        const auto body = socket_->receiveExactly(
            static_cast<std::ptrdiff_t>(framing::parseHeader(bytes)) - framing::headerSize);
        bytes.insert(bytes.end(), body.begin(), body.end());
        return bytes;
    }
    PropertyListDictionary receiveMessage(std::uint32_t expectedTag) {
        const Bytes bytes = receive();
        const Bytes header = packet(1, 8, expectedTag, {});
        EXPECT_EQ(Bytes(bytes.begin() + 4, bytes.begin() + 16),
                  Bytes(header.begin() + 4, header.end()))
            << "version 1, XML property list, the request's tag";
        return framing::decodePlist(std::span(bytes).subspan(framing::headerSize));
    }
    POSIXSocket& socket() { return *socket_; }

private:
    std::shared_ptr<POSIXSocket> socket_;
};

const PropertyListDictionary listDevices{{"MessageType", "ListDevices"}};

PropertyListDictionary result(std::int64_t code) {
    return {{"MessageType", "Result"}, {"Number", code}};
}

class FakeUSBMuxdTest : public ::testing::Test {
protected:
    transport::testing::TempDir dir;
    FakeUSBMuxd daemon{dir.file("usbmuxd")};
};

TEST_F(FakeUSBMuxdTest, ListDevicesAnswersWithEveryDeviceAsItsAttachedMessage) {
    RawClient client(daemon);
    client.send(4, listDevices);
    EXPECT_EQ(client.receiveMessage(4),
              (PropertyListDictionary{{"DeviceList", DefaultsValue::Array{}}}));

    daemon.attach(FakeDevice{3, "serial-3"});
    daemon.attach(FakeDevice{7, "wifi-7", "Network"});
    client.send(5, listDevices);
    const auto reply = client.receiveMessage(5);
    const auto* list = reply.at("DeviceList").getIf<DefaultsValue::Array>();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);

    // The same dictionaries a listener is sent.
    auto events = transport::USBMuxClient(daemon.socketPath()).listenForDevices();
    ASSERT_TRUE(daemon.waitForListeners(1, patience));
    const PropertyListDictionary usb{
        {"MessageType", "Attached"},
        {"DeviceID", 3},
        {"Properties", PropertyListDictionary{{"ConnectionType", "USB"},
                                              {"DeviceID", 3},
                                              {"SerialNumber", "serial-3"},
                                              {"ConnectionSpeed", 480000000},
                                              {"LocationID", 0},
                                              {"ProductID", 0x12ab}}},
    };
    EXPECT_EQ((*list)[0], DefaultsValue(usb));
    const auto* network = (*list)[1].getIf<PropertyListDictionary>();
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->at("MessageType"), DefaultsValue("Attached"));
    EXPECT_EQ(network->at("DeviceID"), DefaultsValue(7));
}

TEST_F(FakeUSBMuxdTest, NetworkDevicesCarryTheirAddressAndServiceName) {
    daemon.attach(FakeDevice{7, "wifi-7", "Network", {10, 1, 2, 3}});
    RawClient client(daemon);
    client.send(1, {{"MessageType", "Listen"}});
    EXPECT_EQ(client.receiveMessage(1), result(0));
    const auto attached = client.receiveMessage(0);
    const auto& properties = *attached.at("Properties").getIf<PropertyListDictionary>();

    EXPECT_EQ(properties.at("ConnectionType"), DefaultsValue("Network"));
    EXPECT_EQ(properties.at("SerialNumber"), DefaultsValue("wifi-7"));
    const Bytes address = {
        16, 2,       // length, AF_INET (the BSD layout)
        0,  0,       // port
        10, 1, 2, 3, // address
        0,  0, 0, 0, 0, 0, 0, 0,
    };
    EXPECT_EQ(properties.at("NetworkAddress"), DefaultsValue(address));
    const auto* service = properties.at("EscapedFullServiceName").getIf<std::string>();
    ASSERT_NE(service, nullptr);
    EXPECT_NE(service->find('@'), std::string::npos) << *service;
    EXPECT_TRUE(service->ends_with("._tcp.local.")) << *service;
    EXPECT_FALSE(properties.contains("ConnectionSpeed"));
    // The host drives USB devices only.
    EXPECT_EQ(transport::USBMuxClient::parseEvent(attached), std::nullopt);
}

struct HeaderCase {
    const char* name;
    std::uint32_t version;
    std::uint32_t type;
    std::uint8_t code;
};

TEST_F(FakeUSBMuxdTest, HeadersItCannotTakeAreAnsweredInTheBinaryFormAndTheConnectionServesOn) {
    const HeaderCase cases[] = {
        {"version 2", 2, 8, 6},
        {"version 2 and an unknown type: the version is checked first", 2, 99, 6},
        {"largest version", 0xffffffff, 8, 6},
        {"unknown message type", 1, 99, 1},
        {"message type 0", 0, 0, 1},
        {"result type sent to the daemon", 1, 1, 1},
    };
    RawClient client(daemon);
    std::uint32_t tag = 0x1100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++tag;
        client.send(packet(c.version, c.type, tag, plistBody(listDevices)));
        const auto low = static_cast<std::uint8_t>(tag);
        const Bytes expected = {
            0x14,   0x00, 0x00, 0x00, // length 20
            0x00,   0x00, 0x00, 0x00, // version 0
            0x01,   0x00, 0x00, 0x00, // message type 1: result
            low,    0x11, 0x00, 0x00, // the request's tag
            c.code, 0x00, 0x00, 0x00, // the code
        };
        EXPECT_EQ(client.receive(), expected);
    }
    // Version 0 with an XML body is taken like version 1.
    client.send(packet(0, 8, 9, plistBody(listDevices)));
    EXPECT_TRUE(client.receiveMessage(9).contains("DeviceList"));
}

TEST_F(FakeUSBMuxdTest, BodiesWithoutACommandAreIgnoredAndUnknownCommandsAnsweredOne) {
    RawClient client(daemon);
    const std::string text = "not a property list";
    client.send(packet(1, 8, 1, Bytes(text.begin(), text.end())));
    client.send(packet(1, 8, 2, {}));
    client.send(2, PropertyListDictionary{{"ProgName", "no type"}});
    client.send(3, PropertyListDictionary{{"MessageType", 5}});
    client.send(4, PropertyListDictionary{{"MessageType", "Bogus"}});
    // The first answer is the one to the unknown command: nothing came before it.
    EXPECT_EQ(client.receiveMessage(4), result(1));
    client.send(5, listDevices);
    EXPECT_TRUE(client.receiveMessage(5).contains("DeviceList"));
}

TEST_F(FakeUSBMuxdTest, ConnectionsEndWhereUsbmuxdEndsThem) {
    {
        // A failed Connect leaves the connection serving.
        RawClient client(daemon);
        client.send(1, {{"MessageType", "Connect"}, {"DeviceID", 8}, {"PortNumber", 10335}});
        EXPECT_EQ(client.receiveMessage(1), result(2));
        client.send(2, listDevices);
        EXPECT_TRUE(client.receiveMessage(2).contains("DeviceList"));
    }
    {
        // A listening client that sends anything more is dropped.
        RawClient client(daemon);
        client.send(1, {{"MessageType", "Listen"}});
        EXPECT_EQ(client.receiveMessage(1), result(0));
        client.send(2, listDevices);
        EXPECT_EQ(
            [&] {
                try {
                    client.receive();
                } catch (const DisplayTransportError& e) {
                    return e;
                }
                return DisplayTransportError::usbmuxdError("answered");
            }(),
            DisplayTransportError::disconnected());
    }
    for (const std::uint32_t length : {15u, framing::maxPacketLength + 1}) {
        SCOPED_TRACE(length);
        RawClient client(daemon);
        Bytes header = packet(1, 8, 1, {});
        header[0] = static_cast<std::uint8_t>(length);
        header[1] = static_cast<std::uint8_t>(length >> 8);
        header[2] = static_cast<std::uint8_t>(length >> 16);
        client.send(header);
        EXPECT_THROW(client.receive(), DisplayTransportError);
    }
}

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

TEST_F(FakeUSBMuxdTest, RelayTellsTheHostWhenTheDeviceHasGone) {
    auto [listener, port] = POSIXSocket::listenLoopback(0, 1);
    daemon.attach(FakeDevice{3, "serial-3"});
    daemon.routePort(3, 24360, port);
    auto host = transport::USBMuxClient(daemon.socketPath()).connectToDevice(3, 24360);
    auto device = listener->acceptConnection();
    device->sendAll(Bytes{1, 2, 3});
    device->close();

    // What the device sent, then the end of the stream.
    EXPECT_EQ(host->receiveExactly(3), (Bytes{1, 2, 3}));
    EXPECT_THROW(host->receiveChunk(1), DisplayTransportError);
    // The host's writes fail soon: nothing takes them any more.
    EXPECT_TRUE(transport::testing::eventually(
        [&] {
            try {
                host->sendAll(Bytes(1024, 0x42), std::nullopt, 1s);
                return false;
            } catch (const DisplayTransportError&) {
                return true;
            }
        },
        patience));
    EXPECT_TRUE(transport::testing::eventually(
        [&] { return daemon.finishedRelayDirections() == 2; }, patience));
}

} // namespace
} // namespace slatewick::fakeusbmuxd
