#include "protocol/DisplayMessage.hpp"

#include "protocol/BinaryReader.hpp"
#include "protocol/BinaryWriter.hpp"
#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/DisplayProtocolError.hpp"
#include "protocol/Utf8.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

namespace slatewick::protocol {

namespace {

// The size that every fixed-size payload fits in.
constexpr std::size_t reservedPayloadCapacity = 64;
// frameSeq, captureTimestampNs, codec, flags and the four viewport floats.
constexpr std::size_t videoFrameFixedBytes = 34;

// BinaryWriter plus the checks that keep the host from sending what every reader refuses.
class PayloadWriter {
public:
    // The frame header is written in front of the payload once it is complete, so the
    // payload is built in the frame's own buffer and never copied.
    explicit PayloadWriter(std::size_t payloadCapacity)
        : writer_(payloadCapacity + DisplayProtocolConstants::headerSize,
                  DisplayProtocolConstants::headerSize) {}

    void u8(std::uint8_t v) { writer_.writeU8(v); }
    void u16(std::uint16_t v) { writer_.writeU16(v); }
    void u32(std::uint32_t v) { writer_.writeU32(v); }
    void u64(std::uint64_t v) { writer_.writeU64(v); }
    void boolean(bool v) { writer_.writeBool(v); }
    void f32(float v) {
        if (!std::isfinite(v)) {
            throw DisplayProtocolError::invalidPayload("Non-finite Float");
        }
        writer_.writeFloat(v);
    }
    void string(const std::string& text) {
        if (!isValidUtf8(std::string_view(text))) {
            throw DisplayProtocolError::invalidPayload("Invalid UTF-8 string");
        }
        writer_.writeString(text);
    }
    void data(ByteView bytes) { writer_.writeData(bytes); }
    void data(const std::string& bytes) {
        writer_.writeData(
            ByteView(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    Bytes finishFrame(MessageType type) && {
        Bytes frame = std::move(writer_).takeData();
        const auto length =
            static_cast<std::int64_t>(frame.size()) - DisplayProtocolConstants::headerSize;
        // Fixed fields after the last length prefix can still carry a payload past the cap.
        if (length > std::int64_t{DisplayProtocolConstants::maxPayloadSize}) {
            throw DisplayProtocolError::payloadTooLarge(length);
        }
        const auto storeU32 = [&](std::size_t at, std::uint32_t value) {
            for (std::size_t i = 0; i < 4; ++i) {
                frame[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
            }
        };
        storeU32(0, DisplayProtocolConstants::magic);
        frame[4] = DisplayProtocolConstants::version;
        frame[5] = code(type);
        storeU32(6, static_cast<std::uint32_t>(length));
        return frame;
    }

private:
    BinaryWriter writer_;
};

std::uint32_t clampedPixelSize(std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 0xFFFFFFFF));
}

void writePayload(PayloadWriter& w, const DeviceIdentityPacket& p) {
    w.string(p.machineIdentifier);
    if (p.screenPixelWidth && p.screenPixelHeight) {
        w.u32(clampedPixelSize(*p.screenPixelWidth));
        w.u32(clampedPixelSize(*p.screenPixelHeight));
    }
}

void writePayload(PayloadWriter& w, const HostStatusPacket& p) {
    w.boolean(p.inputInjectionReady);
}

void writePayload(PayloadWriter& w, const VideoFramePacket& p) {
    w.u64(p.frameSeq);
    w.u64(p.captureTimestampNs);
    w.u8(rawValue(p.codec));
    w.u8(p.flags.rawValue);
    w.f32(p.viewportX);
    w.f32(p.viewportY);
    w.f32(p.viewportWidth);
    w.f32(p.viewportHeight);
    w.data(ByteView(p.payload));
}

void writePayload(PayloadWriter& w, const PencilInputPacket& p) {
    w.u8(rawValue(p.eventType));
    w.u64(p.seq);
    w.u64(p.timestampNs);
    w.f32(p.normalizedX);
    w.f32(p.normalizedY);
    w.f32(p.pressure);
    w.f32(p.altitudeRad);
    w.f32(p.azimuthRad);
    w.f32(p.rollAngleRad);
    w.u8(rawValue(p.toolType));
    w.u16(p.buttonMask);
}

void writePayload(PayloadWriter& w, const PencilActionPacket& p) {
    w.u8(rawValue(p.action));
    w.u8(rawValue(p.phase));
    w.u64(p.timestampNs);
}

void writePayload(PayloadWriter& w, const ViewportCommandPacket& p) {
    w.u8(rawValue(p.kind));
    w.string(p.displayUUID);
    w.f32(p.rectX);
    w.f32(p.rectY);
    w.f32(p.rectWidth);
    w.f32(p.rectHeight);
}

void writePayload(PayloadWriter& w, const ActiveAppPacket& p) {
    w.string(p.bundleIdentifier);
    w.string(p.appName);
}

void writePayload(PayloadWriter& w, const SettingsSyncPacket& p) {
    w.u8(rawValue(p.displayMode));
    w.u8(rawValue(p.qualityMode));
    w.u8(rawValue(p.colorProfile));
    w.boolean(p.linePreviewEnabled);
    w.u8(rawValue(p.linePreviewColor));
    w.f32(p.linePreviewWidthPt);
    w.u16(p.linePreviewFadeMs);
    w.boolean(p.hideCursorWhileDrawing);
    if (p.mirrorFitMode) {
        w.boolean(*p.mirrorFitMode == MirrorFitMode::fill);
    }
}

void writePayload(PayloadWriter& w, const WorkspaceConfigSyncPacket& p) {
    w.data(p.configJSON);
}

void writePayload(PayloadWriter& w, const ShortcutCommandPacket& p) {
    w.u16(p.keyCode);
    w.u32(p.modifiers);
    w.u8(p.phase);
}

void writePayload(PayloadWriter& w, const TextInputPacket& p) {
    w.string(p.text);
}

void writePayload(PayloadWriter& w, const CanvasGesturePacket& p) {
    w.u8(p.kind);
    w.f32(p.deltaX);
    w.f32(p.deltaY);
    w.f32(p.scale);
    w.u8(p.phase);
}

void writePayload(PayloadWriter& w, const PingPacket& p) {
    w.u64(p.seq);
    w.u64(p.clientTimestampNs);
}

void writePayload(PayloadWriter& w, const PongPacket& p) {
    w.u64(p.seq);
    w.u64(p.clientTimestampNs);
    w.u64(p.serverTimestampNs);
}

void writePayload(PayloadWriter&, DisplayMessage::SessionStopped) {}
void writePayload(PayloadWriter&, DisplayMessage::SessionStandby) {}
void writePayload(PayloadWriter&, DisplayMessage::HostWillTerminate) {}
void writePayload(PayloadWriter&, DisplayMessage::RequestKeyframe) {}

template <typename E, typename FromRaw>
E readEnum(BinaryReader& r, FromRaw fromRaw, const char* errorText) {
    const auto value = fromRaw(r.readU8());
    if (!value) {
        throw DisplayProtocolError::invalidPayload(errorText);
    }
    return *value;
}

DeviceIdentityPacket readDeviceIdentity(BinaryReader& r) {
    DeviceIdentityPacket p;
    if (r.remaining() == 0) {
        return p;
    }
    p.machineIdentifier = r.readString();
    // The sizes travel as a pair; fewer than 8 trailing bytes mean neither is present.
    if (r.remaining() >= 8) {
        p.screenPixelWidth = r.readU32();
        p.screenPixelHeight = r.readU32();
    }
    return p;
}

// Reads the fixed part of a video frame; the caller supplies the compressed bytes.
VideoFramePacket readVideoFrameHeader(BinaryReader& r) {
    VideoFramePacket p;
    p.frameSeq = r.readU64();
    p.captureTimestampNs = r.readU64();
    p.codec = readEnum<VideoCodec>(r, videoCodecFromRaw, "Invalid VideoCodec");
    p.flags = VideoFrameFlags{r.readU8()};
    p.viewportX = r.readFloat();
    p.viewportY = r.readFloat();
    p.viewportWidth = r.readFloat();
    p.viewportHeight = r.readFloat();
    return p;
}

PencilInputPacket readPencilInput(BinaryReader& r) {
    PencilInputPacket p;
    p.eventType = readEnum<PencilEventType>(r, pencilEventTypeFromRaw, "Invalid PencilEventType");
    p.seq = r.readU64();
    p.timestampNs = r.readU64();
    p.normalizedX = r.readFloat();
    p.normalizedY = r.readFloat();
    p.pressure = r.readFloat();
    p.altitudeRad = r.readFloat();
    p.azimuthRad = r.readFloat();
    p.rollAngleRad = r.readFloat();
    p.toolType = readEnum<PencilToolType>(r, pencilToolTypeFromRaw, "Invalid PencilToolType");
    p.buttonMask = r.readU16();
    return p;
}

PencilActionPacket readPencilAction(BinaryReader& r) {
    PencilActionPacket p;
    p.action = readEnum<PencilActionKind>(r, pencilActionKindFromRaw, "Invalid PencilActionKind");
    p.phase = readEnum<ActionPhase>(r, actionPhaseFromRaw, "Invalid ActionPhase");
    p.timestampNs = r.readU64();
    return p;
}

ViewportCommandPacket readViewportCommand(BinaryReader& r) {
    ViewportCommandPacket p;
    p.kind =
        readEnum<ViewportCommandKind>(r, viewportCommandKindFromRaw, "Invalid ViewportCommandKind");
    p.displayUUID = r.readString();
    p.rectX = r.readFloat();
    p.rectY = r.readFloat();
    p.rectWidth = r.readFloat();
    p.rectHeight = r.readFloat();
    return p;
}

ActiveAppPacket readActiveApp(BinaryReader& r) {
    ActiveAppPacket p;
    p.bundleIdentifier = r.readString();
    p.appName = r.readString();
    return p;
}

SettingsSyncPacket readSettingsSync(BinaryReader& r) {
    SettingsSyncPacket p;
    p.displayMode = readEnum<DisplayMode>(r, displayModeFromRaw, "Invalid DisplayMode");
    p.qualityMode = readEnum<QualityMode>(r, qualityModeFromRaw, "Invalid QualityMode");
    p.colorProfile = readEnum<ColorProfile>(r, colorProfileFromRaw, "Invalid ColorProfile");
    p.linePreviewEnabled = r.readBool();
    p.linePreviewColor = readEnum<LinePreviewColorPreset>(r, linePreviewColorPresetFromRaw,
                                                          "Invalid LinePreviewColorPreset");
    p.linePreviewWidthPt = r.readFloat();
    p.linePreviewFadeMs = r.readU16();
    p.hideCursorWhileDrawing = r.readBool();
    if (r.remaining() >= 1) {
        p.mirrorFitMode = r.readBool() ? MirrorFitMode::fill : MirrorFitMode::fit;
    }
    return p;
}

ShortcutCommandPacket readShortcutCommand(BinaryReader& r) {
    ShortcutCommandPacket p;
    p.keyCode = r.readU16();
    p.modifiers = r.readU32();
    p.phase = r.readU8();
    return p;
}

CanvasGesturePacket readCanvasGesture(BinaryReader& r) {
    CanvasGesturePacket p;
    p.kind = r.readU8();
    p.deltaX = r.readFloat();
    p.deltaY = r.readFloat();
    p.scale = r.readFloat();
    p.phase = r.readU8();
    return p;
}

PingPacket readPing(BinaryReader& r) {
    PingPacket p;
    p.seq = r.readU64();
    p.clientTimestampNs = r.readU64();
    return p;
}

PongPacket readPong(BinaryReader& r) {
    PongPacket p;
    p.seq = r.readU64();
    p.clientTimestampNs = r.readU64();
    p.serverTimestampNs = r.readU64();
    return p;
}

// ownedPayload, when given, is the storage `payload` views; a video frame then keeps it
// instead of copying its compressed bytes.
DisplayMessage decodePayload(MessageType type, ByteView payload, Bytes* ownedPayload) {
    BinaryReader r(payload);
    switch (type) {
    case MessageType::deviceIdentity:
        return readDeviceIdentity(r);
    case MessageType::hostStatus:
        return HostStatusPacket{r.readBool()};
    case MessageType::videoFrame: {
        VideoFramePacket p = readVideoFrameHeader(r);
        const ByteView run = r.readDataView();
        if (ownedPayload == nullptr) {
            p.payload.assign(run.begin(), run.end());
        } else {
            const auto start = run.data() - ownedPayload->data();
            p.payload = std::move(*ownedPayload);
            p.payload.erase(p.payload.begin(), p.payload.begin() + start);
            p.payload.resize(run.size());
        }
        return p;
    }
    case MessageType::pencilInput:
        return readPencilInput(r);
    case MessageType::pencilAction:
        return readPencilAction(r);
    case MessageType::viewportCommand:
        return readViewportCommand(r);
    case MessageType::activeApp:
        return readActiveApp(r);
    case MessageType::settingsSync:
        return readSettingsSync(r);
    case MessageType::workspaceConfigSync: {
        const ByteView run = r.readDataView();
        return WorkspaceConfigSyncPacket{std::string(run.begin(), run.end())};
    }
    case MessageType::shortcutCommand:
        return readShortcutCommand(r);
    case MessageType::textInput:
        return TextInputPacket{r.readString()};
    case MessageType::canvasGesture:
        return readCanvasGesture(r);
    case MessageType::ping:
        return readPing(r);
    case MessageType::pong:
        return readPong(r);
    case MessageType::sessionStopped:
        return DisplayMessage::sessionStopped();
    case MessageType::sessionStandby:
        return DisplayMessage::sessionStandby();
    case MessageType::hostWillTerminate:
        return DisplayMessage::hostWillTerminate();
    case MessageType::requestKeyframe:
        return DisplayMessage::requestKeyframe();
    }
    // A WireFrame can only hold a known type; an out-of-range enum value is a caller bug.
    throw DisplayProtocolError::unknownMessageType(code(type));
}

} // namespace

MessageType DisplayMessage::type() const noexcept {
    // In the order of the alternatives of Payload.
    static constexpr MessageType typeOfAlternative[] = {
        MessageType::deviceIdentity,
        MessageType::hostStatus,
        MessageType::videoFrame,
        MessageType::pencilInput,
        MessageType::pencilAction,
        MessageType::viewportCommand,
        MessageType::activeApp,
        MessageType::settingsSync,
        MessageType::workspaceConfigSync,
        MessageType::shortcutCommand,
        MessageType::textInput,
        MessageType::canvasGesture,
        MessageType::ping,
        MessageType::pong,
        MessageType::sessionStopped,
        MessageType::sessionStandby,
        MessageType::hostWillTerminate,
        MessageType::requestKeyframe,
    };
    static_assert(std::size(typeOfAlternative) == std::variant_size_v<Payload>);
    return typeOfAlternative[payload_.index()];
}

Bytes encodeMessage(const DisplayMessage& message) {
    std::size_t capacity = reservedPayloadCapacity;
    if (const auto* video = message.getIf<VideoFramePacket>()) {
        capacity = std::max(capacity, videoFrameFixedBytes + 4 + video->payload.size());
    }
    PayloadWriter writer(capacity);
    std::visit([&](const auto& p) { writePayload(writer, p); }, message.payload());
    return std::move(writer).finishFrame(message.type());
}

DisplayMessage decodeMessage(const WireFrame& frame) {
    return decodePayload(frame.type, ByteView(frame.payload), nullptr);
}

DisplayMessage decodeMessage(WireFrame&& frame) {
    return decodePayload(frame.type, ByteView(frame.payload), &frame.payload);
}

DisplayMessage decodeMessageData(ByteView frameBytes) {
    return decodeMessage(decodeWireFrame(frameBytes));
}

} // namespace slatewick::protocol
