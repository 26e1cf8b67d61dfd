#include "protocol/DisplayMessage.hpp"
#include "protocol/WireFrameDecoder.hpp"

#include "ProtocolTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

namespace slatewick::protocol {
namespace {

using E = DisplayProtocolError;
using test::throwsError;

Bytes withHeader(std::uint8_t type, std::uint8_t length, const Bytes& payload) {
    Bytes bytes = {0x50, 0x44, 0x57, 0x53, 0x01, type, length, 0x00, 0x00, 0x00};
    // Reserved first: GCC 12 at -O3 warns falsely (-Warray-bounds) on an insert that grows it.
    bytes.reserve(bytes.size() + payload.size());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

struct Golden {
    const char* name;
    DisplayMessage message;
    Bytes bytes;
};

std::vector<Golden> goldens() {
    return {
        {"hostStatus",
         HostStatusPacket{true},
         {
             0x50, 0x44, 0x57, 0x53, // magic
             0x01,                   // version
             0x04,                   // hostStatus
             0x01, 0x00, 0x00, 0x00, // length 1
             0x01,                   // inputInjectionReady
         }},
        {"requestKeyframe",
         DisplayMessage::requestKeyframe(),
         {0x50, 0x44, 0x57, 0x53, 0x01, 0x14, 0x00, 0x00, 0x00, 0x00}},
        {"sessionStopped", DisplayMessage::sessionStopped(), withHeader(0x03, 0, {})},
        {"sessionStandby", DisplayMessage::sessionStandby(), withHeader(0x05, 0, {})},
        {"hostWillTerminate", DisplayMessage::hostWillTerminate(), withHeader(0x06, 0, {})},
        {"pencilInput",
         PencilInputPacket{PencilEventType::move, 2, 1000, 0.5F, 0.25F, 1.0F, 2.0F, -1.0F, 0.0F,
                           PencilToolType::pen, 0x0102},
         withHeader(0x20, 44,
                    {
                        0x01,                                           // eventType move
                        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // seq 2
                        0xE8, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // timestampNs 1000
                        0x00, 0x00, 0x00, 0x3F,                         // normalizedX 0.5
                        0x00, 0x00, 0x80, 0x3E,                         // normalizedY 0.25
                        0x00, 0x00, 0x80, 0x3F,                         // pressure 1
                        0x00, 0x00, 0x00, 0x40,                         // altitudeRad 2
                        0x00, 0x00, 0x80, 0xBF,                         // azimuthRad -1
                        0x00, 0x00, 0x00, 0x00,                         // rollAngleRad 0
                        0x00,                                           // toolType pen
                        0x02, 0x01,                                     // buttonMask
                    })},
        {"videoFrame",
         VideoFramePacket{1, 16, VideoCodec::h264,
                          VideoFrameFlags::keyframe | VideoFrameFlags::parameterSetsIncluded, 0.0F,
                          0.0F, 1.0F, 1.0F, Bytes{0xAA, 0xBB}},
         withHeader(0x10, 40,
                    {
                        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // frameSeq 1
                        0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // captureTimestampNs 16
                        0x01,                                           // codec h264
                        0x03,                                           // flags
                        0x00, 0x00, 0x00, 0x00,                         // viewportX 0
                        0x00, 0x00, 0x00, 0x00,                         // viewportY 0
                        0x00, 0x00, 0x80, 0x3F,                         // viewportWidth 1
                        0x00, 0x00, 0x80, 0x3F,                         // viewportHeight 1
                        0x02, 0x00, 0x00, 0x00, 0xAA, 0xBB,             // payload
                    })},
        {"deviceIdentity with sizes", DeviceIdentityPacket{"ab", 2732, 2048},
         withHeader(0x07, 14,
                    {
                        0x02, 0x00, 0x00, 0x00, 'a', 'b', // machineIdentifier
                        0xAC, 0x0A, 0x00, 0x00,           // screenPixelWidth 2732
                        0x00, 0x08, 0x00, 0x00,           // screenPixelHeight 2048
                    })},
        {"deviceIdentity with one size", DeviceIdentityPacket{"ab", 2732, std::nullopt},
         withHeader(0x07, 6, {0x02, 0x00, 0x00, 0x00, 'a', 'b'})},
        {"pencilAction", PencilActionPacket{PencilActionKind::doubleTap, ActionPhase::ended, 5},
         withHeader(0x21, 10,
                    {
                        0x01,                                           // doubleTap
                        0x02,                                           // ended
                        0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // timestampNs
                    })},
        {"viewportCommand reset",
         ViewportCommandPacket{ViewportCommandKind::resetCropRect, "u", 0, 0, 0, 0},
         withHeader(0x30, 22,
                    {
                        0x03,                        // resetCropRect
                        0x01, 0x00, 0x00, 0x00, 'u', // displayUUID
                        0x00, 0x00, 0x00, 0x00,      // rectX
                        0x00, 0x00, 0x00, 0x00,      // rectY
                        0x00, 0x00, 0x00, 0x00,      // rectWidth
                        0x00, 0x00, 0x00, 0x00,      // rectHeight
                    })},
        {"activeApp", ActiveAppPacket{"a", "b"},
         withHeader(0x32, 10,
                    {
                        0x01, 0x00, 0x00, 0x00, 'a', // bundleIdentifier
                        0x01, 0x00, 0x00, 0x00, 'b', // appName
                    })},
        {"settingsSync without fit mode",
         SettingsSyncPacket{DisplayMode::extend, QualityMode::balanced, ColorProfile::displayP3,
                            true, LinePreviewColorPreset::coral, 3.0F, 300, false, std::nullopt},
         withHeader(0x33, 12,
                    {
                        0x01,                   // displayMode extend
                        0x01,                   // qualityMode balanced
                        0x01,                   // colorProfile displayP3
                        0x01,                   // linePreviewEnabled
                        0x02,                   // linePreviewColor coral
                        0x00, 0x00, 0x40, 0x40, // linePreviewWidthPt 3
                        0x2C, 0x01,             // linePreviewFadeMs 300
                        0x00,                   // hideCursorWhileDrawing
                    })},
        {"settingsSync with fill",
         SettingsSyncPacket{DisplayMode::mirror, QualityMode::highDetail, ColorProfile::sRGB, false,
                            LinePreviewColorPreset::indigo, 0.0F, 0, true, MirrorFitMode::fill},
         withHeader(0x33, 13,
                    {0x00, 0x02, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                     0x01 /* mirrorFitMode fill */})},
        {"workspaceConfigSync", WorkspaceConfigSyncPacket{"{}"},
         withHeader(0x34, 6, {0x02, 0x00, 0x00, 0x00, '{', '}'})},
        {"shortcutCommand", ShortcutCommandPacket{0x0031, 0x00100000, 1},
         withHeader(0x35, 7,
                    {
                        0x31, 0x00,             // keyCode
                        0x00, 0x00, 0x10, 0x00, // modifiers
                        0x01,                   // phase
                    })},
        {"textInput", TextInputPacket{"h\xC3\xA9"},
         withHeader(0x36, 7, {0x03, 0x00, 0x00, 0x00, 'h', 0xC3, 0xA9})},
        {"canvasGesture", CanvasGesturePacket{200, 1.0F, -1.0F, 2.0F, 9},
         withHeader(0x37, 14,
                    {
                        0xC8,                   // kind 200, not checked
                        0x00, 0x00, 0x80, 0x3F, // deltaX 1
                        0x00, 0x00, 0x80, 0xBF, // deltaY -1
                        0x00, 0x00, 0x00, 0x40, // scale 2
                        0x09,                   // phase 9, not checked
                    })},
        {"ping", PingPacket{1, 2},
         withHeader(0x40, 16,
                    {
                        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // seq
                        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // clientTimestampNs
                    })},
        {"pong", PongPacket{1, 2, 0x0102030405060708ULL},
         withHeader(0x41, 24,
                    {
                        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // seq
                        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // clientTimestampNs
                        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, // serverTimestampNs
                    })},
    };
}

TEST(DisplayMessageTest, EncodesTheGoldenBytes) {
    for (const Golden& g : goldens()) {
        EXPECT_EQ(encodeMessage(g.message), g.bytes) << g.name;
    }
}

TEST(DisplayMessageTest, DecodesTheGoldenBytes) {
    for (const Golden& g : goldens()) {
        DisplayMessage expected = g.message;
        if (const auto* identity = g.message.getIf<DeviceIdentityPacket>();
            identity && !identity->screenPixelHeight) {
            expected =
                DeviceIdentityPacket{identity->machineIdentifier, std::nullopt, std::nullopt};
        }
        EXPECT_EQ(decodeMessageData(ByteView(g.bytes)), expected) << g.name;
    }
}

TEST(DisplayMessageTest, TypeOfEveryCase) {
    for (const Golden& g : goldens()) {
        EXPECT_EQ(code(g.message.type()), g.bytes[5]) << g.name;
    }
}

TEST(DisplayMessageTest, EncoderClampsPixelSizes) {
    const Bytes bytes = encodeMessage(DeviceIdentityPacket{"", -5, std::int64_t{1} << 40});
    const Bytes expected = withHeader(0x07, 12,
                                      {
                                          0x00, 0x00, 0x00, 0x00, // ""
                                          0x00, 0x00, 0x00, 0x00, // -5 clamped to 0
                                          0xFF, 0xFF, 0xFF, 0xFF, // 2^40 clamped
                                      });
    EXPECT_EQ(bytes, expected);
}

std::vector<DisplayMessage> everyCase() {
    const float subnormal = std::numeric_limits<float>::denorm_min();
    Bytes video(100'000);
    for (std::size_t i = 0; i < video.size(); ++i) {
        video[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    }
    return {
        DeviceIdentityPacket{"iPad-\xE2\x82\xAC", 2732, 2048},
        DeviceIdentityPacket{"", std::nullopt, std::nullopt},
        DeviceIdentityPacket{"max", 0xFFFFFFFF, 0},
        HostStatusPacket{false},
        HostStatusPacket{true},
        VideoFramePacket{std::numeric_limits<std::uint64_t>::max(), 42, VideoCodec::hevc,
                         VideoFrameFlags{0xFF}, -0.0F, subnormal, 1920.0F, 1080.0F, video},
        VideoFramePacket{0, 0, VideoCodec::h264, VideoFrameFlags{}, 0, 0, 0, 0, {}},
        PencilInputPacket{PencilEventType::hoverExit, 9, 123456789, 0.1F, 0.9F, 0.5F, 1.2F, -3.1F,
                          0.7F, PencilToolType::finger, 0xFFFF},
        PencilInputPacket{PencilEventType::cancel, 1, 2, 0, 0, 0, 0, 0, 0, PencilToolType::eraser,
                          0},
        PencilActionPacket{PencilActionKind::squeeze, ActionPhase::cancelled, 77},
        ViewportCommandPacket{ViewportCommandKind::setCropRect,
                              "6F1E5F3A-0000-4000-8000-00000000CAFE", 10, 20, 300.5F, 400.25F},
        ViewportCommandPacket{ViewportCommandKind::resetCropRect, "", 0, 0, 0, 0},
        ActiveAppPacket{"org.example.paint", "Paint \xF0\x9F\x8E\xA8"},
        SettingsSyncPacket{DisplayMode::extend, QualityMode::lowLatency, ColorProfile::sRGB, true,
                           LinePreviewColorPreset::cyan, 2.5F, 65535, true, MirrorFitMode::fit},
        SettingsSyncPacket{DisplayMode::mirror, QualityMode::balanced, ColorProfile::displayP3,
                           false, LinePreviewColorPreset::subtleGraphite, 1, 0, false,
                           std::nullopt},
        WorkspaceConfigSyncPacket{R"({"profiles":[]})"},
        WorkspaceConfigSyncPacket{std::string("\xFF\x00 not checked", 14)},
        ShortcutCommandPacket{0xFFFF, 0xFFFFFFFF, 0xFF},
        TextInputPacket{"hello \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        TextInputPacket{""},
        CanvasGesturePacket{3, -10.5F, 20.25F, 0.5F, 2},
        PingPacket{5, 6},
        PongPacket{5, 6, 7},
        DisplayMessage::sessionStopped(),
        DisplayMessage::sessionStandby(),
        DisplayMessage::hostWillTerminate(),
        DisplayMessage::requestKeyframe(),
    };
}

TEST(DisplayMessageTest, EveryCaseRoundTripsThroughTheStreamingDecoderInRandomPieces) {
    const std::vector<DisplayMessage> messages = everyCase();
    Bytes stream;
    for (const DisplayMessage& m : messages) {
        const Bytes b = encodeMessage(m);
        stream.insert(stream.end(), b.begin(), b.end());
    }
    std::mt19937 rng(424242);
    for (int round = 0; round < 20; ++round) {
        std::uniform_int_distribution<std::size_t> piece(1, round % 2 == 0 ? 7 : 30'000);
        WireFrameDecoder decoder(DisplayProtocolConstants::maxPayloadSize);
        std::vector<DisplayMessage> decoded;
        for (std::size_t at = 0; at < stream.size();) {
            const std::size_t n = std::min(piece(rng), stream.size() - at);
            decoder.appendBytes(ByteView(stream).subspan(at, n));
            at += n;
            while (auto frame = decoder.nextFrame()) {
                // Alternate the copying and the storage-reusing decode.
                decoded.push_back(decoded.size() % 2 == 0 ? decodeMessage(*frame)
                                                          : decodeMessage(std::move(*frame)));
            }
        }
        ASSERT_EQ(decoded, messages) << "round " << round;
    }
}

TEST(DisplayMessageTest, MalformedPayloadsGiveTheirErrors) {
    const Bytes nanPressure = {0x01, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0,    0,    0, 0, 0,
                               0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x7F, // pressure NaN
                               0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0};
    Bytes pencil(44, 0x00);
    Bytes badEvent = pencil;
    badEvent[0] = 7;
    Bytes badTool = pencil;
    badTool[41] = 4;
    Bytes video(38, 0x00);
    Bytes badCodec = video;
    badCodec[16] = 2;
    Bytes infViewport = video;
    infViewport[28] = 0x80;
    infViewport[29] = 0x7F; // viewportWidth +infinity
    const Bytes settings = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto settingsWith = [&](std::size_t at, std::uint8_t byte) {
        Bytes b = settings;
        if (at == b.size()) {
            b.push_back(byte);
        } else {
            b[at] = byte;
        }
        return b;
    };

    struct Case {
        const char* name;
        MessageType type;
        Bytes payload;
        E error;
    };
    const std::vector<Case> cases = {
        {"codec 2", MessageType::videoFrame, badCodec, E::invalidPayload("Invalid VideoCodec")},
        {"viewport infinity", MessageType::videoFrame, infViewport,
         E::invalidPayload("Non-finite Float")},
        {"video payload run cut short", MessageType::videoFrame,
         [&] {
             Bytes b = video;
             b[34] = 3;
             b.push_back(0xAA);
             return b;
         }(),
         E::truncatedFrame()},
        {"video fixed part cut short", MessageType::videoFrame, Bytes(33, 0), E::truncatedFrame()},
        {"eventType 7", MessageType::pencilInput, badEvent,
         E::invalidPayload("Invalid PencilEventType")},
        {"toolType 4", MessageType::pencilInput, badTool,
         E::invalidPayload("Invalid PencilToolType")},
        {"pressure NaN", MessageType::pencilInput, nanPressure,
         E::invalidPayload("Non-finite Float")},
        {"pencil 43 bytes", MessageType::pencilInput, Bytes(43, 0), E::truncatedFrame()},
        {"action 2",
         MessageType::pencilAction,
         {2, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         E::invalidPayload("Invalid PencilActionKind")},
        {"phase 4",
         MessageType::pencilAction,
         {1, 4, 0, 0, 0, 0, 0, 0, 0, 0},
         E::invalidPayload("Invalid ActionPhase")},
        {"pencilAction 9 bytes", MessageType::pencilAction, Bytes(9, 0), E::truncatedFrame()},
        {"viewport kind 1",
         MessageType::viewportCommand,
         {1, 0, 0, 0, 0},
         E::invalidPayload("Invalid ViewportCommandKind")},
        {"viewport kind 2",
         MessageType::viewportCommand,
         {2},
         E::invalidPayload("Invalid ViewportCommandKind")},
        {"viewport rect cut short",
         MessageType::viewportCommand,
         {0, 0, 0, 0, 0, 0, 0, 0},
         E::truncatedFrame()},
        {"displayMode 2", MessageType::settingsSync, settingsWith(0, 2),
         E::invalidPayload("Invalid DisplayMode")},
        {"qualityMode 3 before anything else",
         MessageType::settingsSync,
         {0, 3},
         E::invalidPayload("Invalid QualityMode")},
        {"colorProfile 2", MessageType::settingsSync, settingsWith(2, 2),
         E::invalidPayload("Invalid ColorProfile")},
        {"linePreviewEnabled 2", MessageType::settingsSync, settingsWith(3, 2),
         E::invalidPayload("Invalid boolean byte 2")},
        {"linePreviewColor 4", MessageType::settingsSync, settingsWith(4, 4),
         E::invalidPayload("Invalid LinePreviewColorPreset")},
        {"hideCursor 255", MessageType::settingsSync, settingsWith(11, 255),
         E::invalidPayload("Invalid boolean byte 255")},
        {"mirrorFitMode 2", MessageType::settingsSync, settingsWith(12, 2),
         E::invalidPayload("Invalid boolean byte 2")},
        {"settings 11 bytes", MessageType::settingsSync, Bytes(11, 0), E::truncatedFrame()},
        {"hostStatus 2", MessageType::hostStatus, {2}, E::invalidPayload("Invalid boolean byte 2")},
        {"hostStatus empty", MessageType::hostStatus, {}, E::truncatedFrame()},
        {"text not UTF-8",
         MessageType::textInput,
         {2, 0, 0, 0, 0xC3, 0x28},
         E::invalidPayload("Invalid UTF-8 string")},
        {"text surrogate",
         MessageType::textInput,
         {3, 0, 0, 0, 0xED, 0xA0, 0x80},
         E::invalidPayload("Invalid UTF-8 string")},
        {"text length over the cap",
         MessageType::textInput,
         {0x01, 0x00, 0x00, 0x01},
         E::payloadTooLarge(std::int64_t{16'777'217})},
        {"app name not UTF-8",
         MessageType::activeApp,
         {1, 0, 0, 0, 'a', 1, 0, 0, 0, 0xFF},
         E::invalidPayload("Invalid UTF-8 string")},
        {"app name missing", MessageType::activeApp, {1, 0, 0, 0, 'a'}, E::truncatedFrame()},
        {"workspace run cut short",
         MessageType::workspaceConfigSync,
         {5, 0, 0, 0, '{', '}'},
         E::truncatedFrame()},
        {"shortcut 6 bytes", MessageType::shortcutCommand, Bytes(6, 0), E::truncatedFrame()},
        {"gesture scale NaN",
         MessageType::canvasGesture,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0xFF, 0},
         E::invalidPayload("Non-finite Float")},
        {"ping 15 bytes", MessageType::ping, Bytes(15, 0), E::truncatedFrame()},
        {"pong 23 bytes", MessageType::pong, Bytes(23, 0), E::truncatedFrame()},
        {"device identity 1 byte", MessageType::deviceIdentity, {0}, E::truncatedFrame()},
        {"device identity 3 bytes", MessageType::deviceIdentity, {0, 0, 0}, E::truncatedFrame()},
        {"device identity not UTF-8",
         MessageType::deviceIdentity,
         {1, 0, 0, 0, 0xC0},
         E::invalidPayload("Invalid UTF-8 string")},
    };
    for (const Case& c : cases) {
        const WireFrame frame{1, c.type, c.payload};
        EXPECT_TRUE(throwsError([&] { decodeMessage(frame); }, c.error)) << c.name;
        EXPECT_TRUE(throwsError([&] { decodeMessage(WireFrame(frame)); }, c.error))
            << c.name << " (moved frame)";
    }
}

TEST(DisplayMessageTest, LenientPayloadsDecode) {
    struct Case {
        const char* name;
        MessageType type;
        Bytes payload;
        DisplayMessage expected;
    };
    Bytes pencil45(45, 0x00);
    pencil45[44] = 0xEE;
    Bytes videoFlags(38, 0x00);
    videoFlags[17] = 0xFF;
    const std::vector<Case> cases = {
        {"requestKeyframe with 5 bytes",
         MessageType::requestKeyframe,
         {1, 2, 3, 4, 5},
         DisplayMessage::requestKeyframe()},
        {"sessionStopped with garbage",
         MessageType::sessionStopped,
         {0xFF},
         DisplayMessage::sessionStopped()},
        {"identity empty",
         MessageType::deviceIdentity,
         {},
         DeviceIdentityPacket{"", std::nullopt, std::nullopt}},
        {"identity string then 4 bytes",
         MessageType::deviceIdentity,
         {1, 0, 0, 0, 'x', 1, 2, 3, 4},
         DeviceIdentityPacket{"x", std::nullopt, std::nullopt}},
        {"identity string then 9 bytes",
         MessageType::deviceIdentity,
         {1, 0, 0, 0, 'x', 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 9},
         DeviceIdentityPacket{"x", 0xFFFFFFFF, 2}},
        {"pencil with a 45th byte", MessageType::pencilInput, pencil45, PencilInputPacket{}},
        {"settings 12 bytes", MessageType::settingsSync, Bytes(12, 0), SettingsSyncPacket{}},
        {"settings 13th byte 0", MessageType::settingsSync, Bytes(13, 0),
         [] {
             SettingsSyncPacket p;
             p.mirrorFitMode = MirrorFitMode::fit;
             return p;
         }()},
        {"gesture bytes unchecked",
         MessageType::canvasGesture,
         {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9},
         CanvasGesturePacket{200, 0, 0, 0, 9}},
        {"video flags 0xFF", MessageType::videoFrame, videoFlags,
         [] {
             VideoFramePacket p;
             p.flags = VideoFrameFlags{0xFF};
             return p;
         }()},
        {"ping with extra bytes",
         MessageType::ping,
         {1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0xAB},
         PingPacket{1, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodeMessage(WireFrame{1, c.type, c.payload}), c.expected) << c.name;
        // The version byte of a frame is not looked at by the message decoder.
        EXPECT_EQ(decodeMessage(WireFrame{7, c.type, c.payload}), c.expected) << c.name;
    }
}

TEST(DisplayMessageTest, DecodeMessageDataPassesFrameErrorsOn) {
    const Bytes swapped = {0x53, 0x57, 0x44, 0x50, 0x01, 0x04, 0x01, 0x00, 0x00, 0x00, 0x01};
    EXPECT_TRUE(
        throwsError([&] { decodeMessageData(ByteView(swapped)); }, E::invalidMagic(0x50445753)));
    const Bytes unknown = {0x50, 0x44, 0x57, 0x53, 0x01, 0x13, 0x00, 0x00, 0x00, 0x00};
    EXPECT_TRUE(
        throwsError([&] { decodeMessageData(ByteView(unknown)); }, E::unknownMessageType(0x13)));
}

TEST(DisplayMessageTest, EncoderRefusesWhatEveryReaderRejects) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PencilInputPacket pencil;
    pencil.pressure = nan;
    VideoFramePacket video;
    video.viewportHeight = -inf;
    SettingsSyncPacket settings;
    settings.linePreviewWidthPt = nan;
    CanvasGesturePacket gesture;
    gesture.scale = inf;
    ViewportCommandPacket viewport;
    viewport.rectX = nan;
    struct Case {
        const char* name;
        DisplayMessage message;
        E error;
    };
    const std::vector<Case> cases = {
        {"pencil pressure NaN", pencil, E::invalidPayload("Non-finite Float")},
        {"video viewport infinity", video, E::invalidPayload("Non-finite Float")},
        {"settings width NaN", settings, E::invalidPayload("Non-finite Float")},
        {"gesture scale infinity", gesture, E::invalidPayload("Non-finite Float")},
        {"viewport rect NaN", viewport, E::invalidPayload("Non-finite Float")},
        {"app name not UTF-8", ActiveAppPacket{"ok", "caf\xE9"},
         E::invalidPayload("Invalid UTF-8 string")},
        {"text not UTF-8", TextInputPacket{"\xC0\xAF"}, E::invalidPayload("Invalid UTF-8 string")},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(throwsError([&] { encodeMessage(c.message); }, c.error)) << c.name;
    }
}

TEST(DisplayMessageTest, LargestVideoPayloadFitsAndOneMoreByteDoesNot) {
    VideoFramePacket packet;
    packet.payload.assign(16'777'178, 0x5A);
    const Bytes frame = encodeMessage(packet);
    EXPECT_EQ(frame.size(), DisplayProtocolConstants::maxPayloadSize + 10U);
    EXPECT_EQ(decodeMessageData(ByteView(frame)), DisplayMessage(packet));

    packet.payload.push_back(0x5A);
    EXPECT_TRUE(
        throwsError([&] { encodeMessage(packet); }, E::payloadTooLarge(std::int64_t{16'777'217})));
}

TEST(DisplayMessageTest, FixedFieldsAfterTheLastRunCountTowardsThePayloadCap) {
    // kind, the UUID's length prefix and the four rect floats: 21 bytes around the UUID. The
    // floats come after the last length prefix, so only the frame's own cap can refuse them.
    ViewportCommandPacket packet;
    packet.displayUUID.assign(16'777'195, 'u');
    EXPECT_EQ(encodeMessage(packet).size(), DisplayProtocolConstants::maxPayloadSize + 10U);

    packet.displayUUID.push_back('u');
    EXPECT_TRUE(
        throwsError([&] { encodeMessage(packet); }, E::payloadTooLarge(std::int64_t{16'777'217})));
}

} // namespace
} // namespace slatewick::protocol
