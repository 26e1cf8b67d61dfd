#pragma once

#include "platform/Clock.hpp"
#include "protocol/DisplayMessage.hpp"
#include "protocol/DisplayProtocolError.hpp"
#include "protocol/WireFrame.hpp"
#include "transport/ControlInbox.hpp"
#include "transport/ControlWriter.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/TransportDiagnostics.hpp"
#include "transport/USBMuxClient.hpp"
#include "transport/VideoBackpressureQueue.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <variant>

namespace slatewick::transport {

// Every limit of a session; tests shorten them.
struct DualChannelClientTiming {
    std::chrono::nanoseconds writerTimeout = ControlWriter::standardTimeout;
    std::chrono::nanoseconds writerDrainDelay = ControlWriter::drainCloseDelay;
    // A video frame write fails when this passes without any byte accepted.
    std::chrono::nanoseconds videoStallTimeout = std::chrono::seconds(5);
    // After the video channel ends, how long another cause may still end the session.
    std::chrono::nanoseconds videoEndGrace = std::chrono::seconds(1);
    // A control message that waited longer than this ends the session.
    std::chrono::nanoseconds inboxMaxAge = std::chrono::seconds(1);
};

// The host's end of one streaming session: a control channel carrying framed messages both
// ways and a video channel carrying video frames to the iPad. The session ends exactly once,
// and the client records why: a local stop, sessionStopped from the iPad, the control channel
// closing, a failure, or the video channel going away first.
class DualChannelClient final : public std::enable_shared_from_this<DualChannelClient> {
public:
    using Duration = std::chrono::nanoseconds;
    using Instant = POSIXSocket::Instant;
    using Failure = std::variant<DisplayTransportError, protocol::DisplayProtocolError>;
    using Inbox = ControlInbox<protocol::DisplayMessage>;

    // Runs on the thread that ended the session; after a video-first close, on a thread of its
    // own, so a slow handler never holds up the delayed work of other sessions.
    using PeerDisconnectedHandler = std::function<void()>;
    // True when the callback handled the message and it must not be queued.
    using FastControlMessageHandler = std::function<bool(const protocol::DisplayMessage&)>;
    // The argument says whether the frame being queued is a key frame.
    // Also told, with false (so a key frame is asked for), of each frame dropped as unencodable.
    using VideoPacketDroppedHandler = std::function<void(bool)>;

    static constexpr std::uint32_t controlPayloadLimit = 2097152;
    static constexpr std::size_t textInputPayloadLimit = 262148;
    static constexpr std::ptrdiff_t receiveChunkSize = 65536;
    static constexpr std::int32_t videoSocketBufferSize = 262144;

    using Timing = DualChannelClientTiming;

    // The received control messages, in arrival order; ends after the session has ended and
    // the kept messages were delivered.
    class MessageStream {
    public:
        // Blocks; nothing means the stream has ended (or `stop` was requested).
        std::optional<protocol::DisplayMessage> next(std::stop_token stop = {});

    private:
        friend class DualChannelClient;
        MessageStream(std::shared_ptr<Inbox> inbox, std::weak_ptr<DualChannelClient> client)
            : inbox_(std::move(inbox)), client_(std::move(client)) {}
        std::shared_ptr<Inbox> inbox_;
        std::weak_ptr<DualChannelClient> client_;
    };

    // Both channels through usbmuxd; `workspaceSync`, when given, is the first control message
    // and is queued before the video channel is opened. Blocks while connecting.
    static std::shared_ptr<DualChannelClient>
    connectOverUSB(USBMuxClient& usbmux, std::int64_t deviceID, std::uint16_t controlPort,
                   std::uint16_t videoPort, std::int64_t videoCapacity,
                   std::optional<protocol::WorkspaceConfigSyncPacket> workspaceSync,
                   Timing timing = {}, const platform::Clock& clock = platform::Clock::system());
    // Both channels to ports of 127.0.0.1, where a DualChannelServer listens.
    static std::shared_ptr<DualChannelClient>
    connectLoopback(std::uint16_t controlPort, std::uint16_t videoPort, std::int64_t videoCapacity,
                    Timing timing = {}, const platform::Clock& clock = platform::Clock::system());
    // Wraps two connected sockets and starts the session.
    static std::shared_ptr<DualChannelClient>
    create(std::shared_ptr<POSIXSocket> controlSocket, std::shared_ptr<POSIXSocket> videoSocket,
           std::int64_t videoCapacity, Timing timing = {},
           const platform::Clock& clock = platform::Clock::system());
    static std::shared_ptr<DualChannelClient>
    create(std::shared_ptr<POSIXSocket> controlSocket, std::shared_ptr<POSIXSocket> videoSocket,
           std::int64_t videoCapacity, std::shared_ptr<ControlWriter> writer, Timing timing = {},
           const platform::Clock& clock = platform::Clock::system());

    // A dropped client stops like a stopped one and calls no callback.
    ~DualChannelClient();

    DualChannelClient(const DualChannelClient&) = delete;
    DualChannelClient& operator=(const DualChannelClient&) = delete;

    MessageStream messages();
    // Queued for writing within the writer's timeout; throws as ControlWriter::sendMessage.
    void send(const protocol::DisplayMessage& message);
    // True when an older frame was evicted. A frame offered after the end is discarded.
    bool sendVideoFrame(protocol::VideoFramePacket packet);
    void stop();

    Instant lastReceivedAt() const;
    Instant lastDeliveredAt() const;
    bool receivedSessionStop() const;
    bool peerInitiatedClose() const;
    // The video channel ended while the session ran; the session then ends within the grace.
    bool videoChannelEnded() const;
    bool isStopped() const;
    std::optional<Failure> sessionFailure() const;
    bool peerDisconnected() const;
    // Frames evicted by the back-pressure queue.
    std::uint64_t droppedVideoFrames() const;
    // Frames the write loop dropped because they could not be encoded (a non-finite viewport
    // value, a payload over the frame limit).
    std::uint64_t unencodableVideoFrames() const;
    std::int64_t pendingVideoFrames() const;
    std::size_t queuedMessageCount() const;

    PeerDisconnectedHandler onPeerDisconnected() const;
    // Called at once when the session has already ended as a peer loss.
    void setOnPeerDisconnected(PeerDisconnectedHandler handler);
    FastControlMessageHandler onFastControlMessage() const;
    void setOnFastControlMessage(FastControlMessageHandler handler);
    VideoPacketDroppedHandler onVideoPacketDropped() const;
    void setOnVideoPacketDropped(VideoPacketDroppedHandler handler);

private:
    struct Private {};

public:
    DualChannelClient(Private, std::shared_ptr<POSIXSocket> controlSocket,
                      std::shared_ptr<POSIXSocket> videoSocket, std::int64_t videoCapacity,
                      std::shared_ptr<ControlWriter> writer, Timing timing,
                      const platform::Clock& clock);

private:
    void startLoops();
    void handleControlFrame(protocol::WireFrame frame);
    void finishSession(bool peerLost, std::optional<Failure> failure, bool ambiguous);
    void markVideoEnded();
    void dropUnencodableFrame(const protocol::DisplayProtocolError& error);
    void handleExpiredMessage();
    // Logs the error and ends the session with it as the failure.
    void failSession(const DisplayTransportError& error);
    void reportError(const std::exception& error, std::string_view context,
                     std::optional<protocol::MessageType> type = std::nullopt);

    static void controlReadLoop(std::weak_ptr<DualChannelClient> weakClient,
                                std::shared_ptr<POSIXSocket> socket);
    static void videoReadLoop(std::weak_ptr<DualChannelClient> weakClient,
                              std::shared_ptr<POSIXSocket> socket);
    static void videoWriteLoop(std::weak_ptr<DualChannelClient> weakClient,
                               std::shared_ptr<VideoBackpressureQueue> queue,
                               std::shared_ptr<POSIXSocket> socket, Duration stallTimeout);

    const Timing timing_;
    const platform::Clock& clock_;
    const std::shared_ptr<POSIXSocket> controlSocket_;
    const std::shared_ptr<POSIXSocket> videoSocket_;
    const std::shared_ptr<VideoBackpressureQueue> videoQueue_;
    const std::shared_ptr<ControlWriter> writer_;
    TransportDiagnostics diagnostics_;
    const std::shared_ptr<Inbox> inbox_;
    std::atomic<std::uint64_t> unencodableVideoFrames_{0};

    mutable std::mutex stateLock_;
    Instant receivedAt_;
    bool explicitStop_ = false;
    bool videoEnded_ = false;
    bool ambiguousClose_ = false;
    std::optional<Failure> failure_;
    bool stopped_ = false;
    PeerDisconnectedHandler onPeerDisconnected_;
    FastControlMessageHandler onFastControlMessage_;
    VideoPacketDroppedHandler onVideoPacketDropped_;
    bool peerDisconnected_ = false;
};

} // namespace slatewick::transport
