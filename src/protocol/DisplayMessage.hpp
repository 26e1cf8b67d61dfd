#pragma once

// Any one message exchanged with the tablet: one case per message type, each holding its
// packet (the four signal-only cases hold an empty marker). Build one from a packet
// (`DisplayMessage m = PingPacket{...};`) or with the factories for the empty cases.
//
// encodeMessage gives the bytes of a complete frame; decodeMessage reads a frame's payload by
// its type (the version byte is not looked at); decodeMessageData does both steps for the
// bytes of one frame. All three throw DisplayProtocolError and never return a partial result.

#include "protocol/ActiveAppPacket.hpp"
#include "protocol/Bytes.hpp"
#include "protocol/CanvasGesturePacket.hpp"
#include "protocol/DeviceIdentityPacket.hpp"
#include "protocol/HostStatusPacket.hpp"
#include "protocol/MessageType.hpp"
#include "protocol/PencilActionPacket.hpp"
#include "protocol/PencilInputPacket.hpp"
#include "protocol/PingPacket.hpp"
#include "protocol/PongPacket.hpp"
#include "protocol/SettingsSyncPacket.hpp"
#include "protocol/ShortcutCommandPacket.hpp"
#include "protocol/TextInputPacket.hpp"
#include "protocol/VideoFramePacket.hpp"
#include "protocol/ViewportCommandPacket.hpp"
#include "protocol/WireFrame.hpp"
#include "protocol/WorkspaceConfigSyncPacket.hpp"

#include <concepts>
#include <utility>
#include <variant>

namespace slatewick::protocol {

class DisplayMessage {
public:
    struct SessionStopped {
        friend bool operator==(SessionStopped, SessionStopped) = default;
    };
    struct SessionStandby {
        friend bool operator==(SessionStandby, SessionStandby) = default;
    };
    struct HostWillTerminate {
        friend bool operator==(HostWillTerminate, HostWillTerminate) = default;
    };
    struct RequestKeyframe {
        friend bool operator==(RequestKeyframe, RequestKeyframe) = default;
    };

    using Payload =
        std::variant<DeviceIdentityPacket, HostStatusPacket, VideoFramePacket, PencilInputPacket,
                     PencilActionPacket, ViewportCommandPacket, ActiveAppPacket, SettingsSyncPacket,
                     WorkspaceConfigSyncPacket, ShortcutCommandPacket, TextInputPacket,
                     CanvasGesturePacket, PingPacket, PongPacket, SessionStopped, SessionStandby,
                     HostWillTerminate, RequestKeyframe>;

    template <typename T>
    requires std::constructible_from<Payload, T&&> &&
        (!std::same_as<std::remove_cvref_t<T>, DisplayMessage>)DisplayMessage(T&& payload)
        : payload_(std::forward<T>(payload)) {}

    static DisplayMessage sessionStopped() { return SessionStopped{}; }
    static DisplayMessage sessionStandby() { return SessionStandby{}; }
    static DisplayMessage hostWillTerminate() { return HostWillTerminate{}; }
    static DisplayMessage requestKeyframe() { return RequestKeyframe{}; }

    MessageType type() const noexcept;
    const Payload& payload() const& noexcept { return payload_; }
    Payload&& payload() && noexcept { return std::move(payload_); }

    // The packet when the message is of that case, else null.
    template <typename T> const T* getIf() const noexcept { return std::get_if<T>(&payload_); }

    friend bool operator==(const DisplayMessage&, const DisplayMessage&) = default;

private:
    Payload payload_;
};

// Refuses (invalidPayload) a non-finite float field ("Non-finite Float") or a string field
// that is not UTF-8 ("Invalid UTF-8 string"): every reader rejects such a frame.
Bytes encodeMessage(const DisplayMessage& message);

DisplayMessage decodeMessage(const WireFrame& frame);
// As above; a video frame's payload reuses the frame's storage instead of being copied.
DisplayMessage decodeMessage(WireFrame&& frame);

DisplayMessage decodeMessageData(ByteView frameBytes);

} // namespace slatewick::protocol
