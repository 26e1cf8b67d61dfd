#include "transport/USBMuxFraming.hpp"

#include "transport/DisplayTransportError.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/PropertyListError.hpp"
#include "transport/USBMuxClient.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace slatewick::transport {
namespace {

namespace framing = USBMuxFraming;
using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string plist(std::string_view inner) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">") +
           std::string(inner) + "</plist>\n";
}

TEST(USBMuxFraming, ListenRequestHasTheFixedHeaderAndAnXMLBody) {
    const PropertyListDictionary listen{
        {"MessageType", "Listen"}, {"ProgName", "SlatewickNova"}, {"ClientVersionString", "1.0"}};
    const Bytes expectedHeader = {
        0x68, 0x01, 0x00, 0x00, // length: 16 + 344
        0x01, 0x00, 0x00, 0x00, // version 1
        0x08, 0x00, 0x00, 0x00, // message type 8: XML plist
        0x01, 0x00, 0x00, 0x00, // tag 1
    };
    const std::string expectedBody = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                     "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                     "<plist version=\"1.0\">\n"
                                     "<dict>\n"
                                     "\t<key>ClientVersionString</key>\n"
                                     "\t<string>1.0</string>\n"
                                     "\t<key>MessageType</key>\n"
                                     "\t<string>Listen</string>\n"
                                     "\t<key>ProgName</key>\n"
                                     "\t<string>SlatewickNova</string>\n"
                                     "</dict>\n"
                                     "</plist>\n";
    const Bytes packet = framing::encodePacket(listen, 1);
    ASSERT_EQ(packet.size(), 360u);
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 16), expectedHeader);
    EXPECT_EQ(std::string(packet.begin() + 16, packet.end()), expectedBody);
}

TEST(USBMuxFraming, EncodedValuesDecodeToTheSameDictionary) {
    const PropertyListDictionary message{
        {"Negative", std::int64_t{-1}},
        {"Big", std::int64_t{4294967296}},
        {"Real", 2.5},
        {"Flag", true},
        {"Data", platform::DefaultsValue::Data{0x00, 0xff, 0x10}},
        {"List", platform::DefaultsValue::Array{"a", std::int64_t{1}}},
        {"Nested", PropertyListDictionary{{"SerialNumber", "00008103-abc"}}},
        {"Text", "<&> \u00e9"},
    };
    const Bytes packet = framing::encodePacket(message, 0xfffffffe);
    EXPECT_EQ(framing::parseHeader(std::span(packet).first(16)), packet.size());
    EXPECT_EQ(framing::decodePlist(std::span(packet).subspan(16)), message);
}

TEST(USBMuxFraming, OversizedBodyIsRefused) {
    const PropertyListDictionary message{{"Blob", std::string(framing::maxPacketLength, 'x')}};
    try {
        framing::encodePacket(message, 1);
        FAIL() << "no error";
    } catch (const DisplayTransportError& e) {
        EXPECT_EQ(e, DisplayTransportError::usbmuxdError("Oversized usbmuxd plist"));
    }
}

TEST(USBMuxFraming, HeaderLengthMustLieWithinBounds) {
    const auto header = [](std::uint32_t length) {
        return Bytes{static_cast<std::uint8_t>(length),
                     static_cast<std::uint8_t>(length >> 8),
                     static_cast<std::uint8_t>(length >> 16),
                     static_cast<std::uint8_t>(length >> 24),
                     1,
                     0,
                     0,
                     0,
                     8,
                     0,
                     0,
                     0,
                     9,
                     0,
                     0,
                     0};
    };
    for (std::uint32_t good : {16u, 17u, 0x100000u}) {
        EXPECT_EQ(framing::parseHeader(header(good)), good);
    }
    for (std::uint32_t bad : {0u, 15u, 0x100001u, 0xffffffffu}) {
        try {
            framing::parseHeader(header(bad));
            ADD_FAILURE() << bad;
        } catch (const DisplayTransportError& e) {
            EXPECT_EQ(e, DisplayTransportError::usbmuxdError("Malformed usbmuxd packet length " +
                                                             std::to_string(bad)));
        }
    }
    for (std::size_t size : {0u, 15u, 17u}) {
        EXPECT_EQ(
            [&] {
                try {
                    framing::parseHeader(Bytes(size, 0x10));
                } catch (const DisplayTransportError& e) {
                    return e.message();
                }
                return std::string("no error");
            }(),
            "Invalid usbmuxd header length");
    }
}

enum class Outcome { dictionary, parseError, rootNotDictionary };

struct BodyCase {
    const char* name;
    std::string body;
    Outcome outcome;
};

TEST(USBMuxFraming, DecodesOnlyXMLPlistsWithADictionaryRoot) {
    const BodyCase cases[] = {
        {"result",
         plist("<dict><key>MessageType</key><string>Result</string>"
               "<key>Number</key><integer>0</integer></dict>"),
         Outcome::dictionary},
        {"empty dictionary", plist("<dict/>"), Outcome::dictionary},
        // A NUL byte is never legal in XML, and libplist aborts on one inside a key.
        {"NUL inside a string",
         plist(std::string("<dict><key>SerialNumber</key><string>ab\0cd</string></dict>", 58)),
         Outcome::parseError},
        {"empty body", "", Outcome::parseError},
        {"text", "hello, usbmuxd", Outcome::parseError},
        {"binary plist", std::string("bplist00\xd0\x08", 10), Outcome::parseError},
        {"truncated", plist("<dict><key>A</key><string>x</string>").substr(0, 60),
         Outcome::parseError},
        {"array root", plist("<array><string>x</string></array>"), Outcome::rootNotDictionary},
        {"string root", plist("<string>x</string>"), Outcome::rootNotDictionary},
        {"integer root", plist("<integer>3</integer>"), Outcome::rootNotDictionary},
        {"deep nesting", plist([] {
             std::string s;
             for (int i = 0; i < 2000; ++i) {
                 s += "<array>";
             }
             for (int i = 0; i < 2000; ++i) {
                 s += "</array>";
             }
             return s;
         }()),
         Outcome::parseError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = Outcome::dictionary;
        try {
            framing::decodePlist(bytesOf(c.body));
        } catch (const PropertyListError&) {
            outcome = Outcome::parseError;
        } catch (const DisplayTransportError& e) {
            EXPECT_EQ(
                e, DisplayTransportError::usbmuxdError("usbmuxd plist root is not a dictionary"));
            outcome = Outcome::rootNotDictionary;
        }
        EXPECT_EQ(outcome, c.outcome);
    }
}

TEST(USBMuxFraming, NetworkOrderPortSwapsTheTwoBytes) {
    EXPECT_EQ(framing::networkOrderPort(24360), 10335);
    EXPECT_EQ(framing::networkOrderPort(24361), 10591);
    EXPECT_EQ(framing::networkOrderPort(0x1234), 0x3412);
}

struct EventCase {
    const char* name;
    PropertyListDictionary message;
    std::optional<USBMuxEvent> event;
};

TEST(USBMuxClient, ParseEventTurnsNotificationsIntoEvents) {
    const auto usb = [](std::optional<std::string> serial) {
        PropertyListDictionary p{{"ConnectionType", "USB"}};
        if (serial) {
            p.insert_or_assign("SerialNumber", *serial);
        }
        return p;
    };
    const EventCase cases[] = {
        {"attached",
         {{"MessageType", "Attached"}, {"DeviceID", std::int64_t{3}}, {"Properties", usb("abc")}},
         USBMuxEvent::attached({3, "abc", "USB"})},
        {"attached with a real id",
         {{"MessageType", "Attached"}, {"DeviceID", 4.0}, {"Properties", usb("abc")}},
         USBMuxEvent::attached({4, "abc", "USB"})},
        {"no serial",
         {{"MessageType", "Attached"}, {"DeviceID", std::int64_t{3}}, {"Properties", usb({})}},
         USBMuxEvent::attached({3, "", "USB"})},
        {"serial not a string",
         {{"MessageType", "Attached"},
          {"DeviceID", std::int64_t{3}},
          {"Properties", PropertyListDictionary{{"ConnectionType", "USB"}, {"SerialNumber", 5}}}},
         USBMuxEvent::attached({3, "", "USB"})},
        {"network device",
         {{"MessageType", "Attached"},
          {"DeviceID", std::int64_t{3}},
          {"Properties", PropertyListDictionary{{"ConnectionType", "Network"}}}},
         std::nullopt},
        {"no properties",
         {{"MessageType", "Attached"}, {"DeviceID", std::int64_t{3}}},
         std::nullopt},
        {"properties not a dictionary",
         {{"MessageType", "Attached"}, {"DeviceID", std::int64_t{3}}, {"Properties", "USB"}},
         std::nullopt},
        {"detached",
         {{"MessageType", "Detached"}, {"DeviceID", std::int64_t{9}}},
         USBMuxEvent::detached(9)},
        {"detached without id", {{"MessageType", "Detached"}}, std::nullopt},
        {"id is a string", {{"MessageType", "Detached"}, {"DeviceID", "9"}}, std::nullopt},
        {"id is not finite",
         {{"MessageType", "Detached"}, {"DeviceID", std::numeric_limits<double>::infinity()}},
         std::nullopt},
        {"type not a string",
         {{"MessageType", std::int64_t{1}}, {"DeviceID", std::int64_t{9}}},
         std::nullopt},
        {"other type", {{"MessageType", "Paired"}, {"DeviceID", std::int64_t{9}}}, std::nullopt},
        {"result", {{"MessageType", "Result"}, {"Number", std::int64_t{0}}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(USBMuxClient::parseEvent(c.message), c.event);
    }
}

// A connected pair of sockets: `socket` under test, raw `peer` descriptor for the other end.
struct SocketPair {
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        socket = std::make_shared<POSIXSocket>(fds[0]);
        peer = std::make_shared<POSIXSocket>(fds[1]);
    }
    std::shared_ptr<POSIXSocket> socket;
    std::shared_ptr<POSIXSocket> peer;
};

TEST(USBMuxFraming, ReadPacketCollectsASplitPacket) {
    SocketPair pair;
    const Bytes packet = framing::encodePacket({{"MessageType", "Result"}, {"Number", 0}}, 5);
    std::thread writer([&] {
        pair.peer->sendAll(std::span(packet).first(3));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pair.peer->sendAll(std::span(packet).subspan(3, 20));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pair.peer->sendAll(std::span(packet).subspan(23));
    });
    const auto message = framing::readPacket(*pair.socket);
    writer.join();
    EXPECT_EQ(message.at("Number"), platform::DefaultsValue(0));
}

TEST(USBMuxFraming, ReadPacketFailsOnAnEmptyBodyAndOnAPeerThatLeavesMidPacket) {
    {
        SocketPair pair;
        pair.peer->sendAll(Bytes{16, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0});
        EXPECT_THROW(framing::readPacket(*pair.socket), PropertyListError);
    }
    {
        SocketPair pair;
        const Bytes packet = framing::encodePacket({{"MessageType", "Result"}}, 5);
        pair.peer->sendAll(std::span(packet).first(packet.size() - 1));
        pair.peer->close();
        try {
            framing::readPacket(*pair.socket);
            FAIL() << "no error";
        } catch (const DisplayTransportError& e) {
            EXPECT_EQ(e, DisplayTransportError::disconnected());
        }
    }
    {
        // Announces the largest body allowed, then sends none of it.
        SocketPair pair;
        pair.peer->sendAll(Bytes{0x00, 0x00, 0x10, 0x00, 1, 0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0});
        pair.peer->close();
        EXPECT_THROW(framing::readPacket(*pair.socket), DisplayTransportError);
    }
}

} // namespace
} // namespace slatewick::transport
