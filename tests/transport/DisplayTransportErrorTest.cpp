#include "transport/DisplayTransportError.hpp"
#include "transport/DisplayTransportPorts.hpp"
#include "transport/MacErrno.hpp"
#include "transport/TransportConnectionState.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unordered_set>

namespace slatewick::transport {
namespace {

using E = DisplayTransportError;

struct DescriptionCase {
    E error;
    std::string text;
};

TEST(DisplayTransportError, DescriptionsReadAsUsersSeeThem) {
    const DescriptionCase cases[] = {
        {E::socketCreationFailed(24), "Socket creation failed (errno 24)"},
        {E::socketOptionFailed(22), "Socket option failed (errno 22)"},
        {E::bindFailed(48), "Port bind failed (errno 48)"},
        {E::listenFailed(22), "Port listen failed (errno 22)"},
        {E::acceptFailed(35), "Socket accept failed (errno 35)"},
        {E::connectFailed(61), "Socket connect failed (errno 61)"},
        {E::sendFailed(60), "Socket send failed (errno 60)"},
        {E::receiveFailed(22), "Socket receive failed (errno 22)"},
        {E::usbmuxdError("Listen request rejected"), "usbmuxd error: Listen request rejected"},
        {E::usbmuxdConnectRefused(24360, 3),
         "iPad control port 24360 refused connection (usbmuxd code 3) \u2014 open Slatewick Nova "
         "on iPad"},
        {E::usbmuxdConnectRefused(24361, 3),
         "iPad video port 24361 refused connection (usbmuxd code 3) \u2014 open Slatewick Nova "
         "on iPad"},
        {E::usbmuxdConnectRefused(5000, 3),
         "iPad USB port 5000 refused connection (usbmuxd code 3) \u2014 open Slatewick Nova on "
         "iPad"},
        {E::usbmuxdDeviceNotFound(7, 2),
         "USB device #7 disappeared during connect (usbmuxd code 2) \u2014 check USB-C cable"},
        {E::usbmuxdConnectFailed(24360, -1), "usbmuxd connect to port 24360 failed (code -1)"},
        {E::disconnected(), "Transport disconnected"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
        EXPECT_STREQ(c.error.what(), c.text.c_str());
    }
}

TEST(DisplayTransportError, EqualityComparesCaseAndEveryPayloadField) {
    EXPECT_EQ(E::sendFailed(60), E::sendFailed(60));
    EXPECT_NE(E::sendFailed(60), E::receiveFailed(60));
    EXPECT_NE(E::sendFailed(60), E::sendFailed(35));
    EXPECT_EQ(E::usbmuxdError("a"), E::usbmuxdError("a"));
    EXPECT_NE(E::usbmuxdError("a"), E::usbmuxdError("b"));
    EXPECT_NE(E::usbmuxdConnectRefused(24360, 3), E::usbmuxdConnectFailed(24360, 3));
    EXPECT_NE(E::usbmuxdConnectRefused(24360, 3), E::usbmuxdConnectRefused(24361, 3));
    EXPECT_NE(E::usbmuxdDeviceNotFound(7, 2), E::usbmuxdDeviceNotFound(8, 2));
    EXPECT_EQ(E::disconnected(), E::disconnected());
}

TEST(DisplayTransportError, DebugDescriptionNamesCaseAndPayload) {
    EXPECT_EQ(E::sendFailed(60).debugDescription(), "sendFailed(60)");
    EXPECT_EQ(E::usbmuxdError("x").debugDescription(), "usbmuxdError(\"x\")");
    EXPECT_EQ(E::usbmuxdConnectRefused(24360, 3).debugDescription(),
              "usbmuxdConnectRefused(port: 24360, code: 3)");
    EXPECT_EQ(E::usbmuxdDeviceNotFound(7, 2).debugDescription(),
              "usbmuxdDeviceNotFound(deviceID: 7, code: 2)");
    EXPECT_EQ(E::disconnected().debugDescription(), "disconnected");
}

TEST(MacErrno, MapsThisPlatformsNumbersToMacOSOnes) {
    const std::pair<int, int> cases[] = {
        {EINTR, 4},         {EINVAL, 22},   {EPIPE, 32},       {EAGAIN, 35},
        {EWOULDBLOCK, 35},  {EMSGSIZE, 40}, {ENOBUFS, 55},     {ETIMEDOUT, 60},
        {ECONNREFUSED, 61}, {EPROTO, 100},  {ECONNRESET, 54},  {EADDRINUSE, 48},
        {ENOENT, 2},        {ENOTCONN, 57}, {EINPROGRESS, 36}, {EDEADLK, 11},
    };
    for (const auto& [platform, mac] : cases) {
        EXPECT_EQ(toMacErrno(platform), mac) << "errno " << platform;
    }
}

TEST(DisplayTransportPorts, AreTheDevicePortsOfTheTwoChannels) {
    EXPECT_EQ(DisplayTransportPorts::control, 24360);
    EXPECT_EQ(DisplayTransportPorts::video, 24361);
}

TEST(TransportConnectionState, RawValuesRoundTripCaseSensitively) {
    for (auto state : {TransportConnectionState::disconnected, TransportConnectionState::listening,
                       TransportConnectionState::connecting, TransportConnectionState::connected}) {
        EXPECT_EQ(transportConnectionState(rawValue(state)), state);
    }
    EXPECT_EQ(rawValue(TransportConnectionState::connected), "connected");
    EXPECT_EQ(transportConnectionState("Connected"), std::nullopt);
    EXPECT_EQ(transportConnectionState(""), std::nullopt);
    std::unordered_set<TransportConnectionState> set{TransportConnectionState::listening,
                                                     TransportConnectionState::listening};
    EXPECT_EQ(set.size(), 1u);
}

} // namespace
} // namespace slatewick::transport
