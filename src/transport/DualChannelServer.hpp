#pragma once

#include "platform/Clock.hpp"
#include "protocol/DisplayMessage.hpp"
#include "protocol/WireFrame.hpp"
#include "transport/ControlInbox.hpp"
#include "transport/ControlWriter.hpp"
#include "transport/DisplayTransportError.hpp"
#include "transport/POSIXSocket.hpp"
#include "transport/ReadSource.hpp"
#include "transport/TransportDiagnostics.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace slatewick::transport {

// Every limit of the listening side; tests shorten them.
struct DualChannelServerTiming {
    std::chrono::nanoseconds writerTimeout = ControlWriter::standardTimeout;
    std::chrono::nanoseconds writerDrainDelay = ControlWriter::drainCloseDelay;
    // How long a video connection waits for its control connection.
    std::chrono::nanoseconds pendingVideoLifetime = std::chrono::seconds(3);
    // An event of the current connection that waited longer than this drops the connection.
    std::chrono::nanoseconds inboxMaxAge = std::chrono::seconds(3);
};

// The listening counterpart of DualChannelClient: accepts a control and a video connection on
// two loopback ports and serves one peer at a time. Every installed connection gets a new
// generation number, so events, messages and sends of a replaced connection can be told from
// those of the current one.
class DualChannelServer final : public std::enable_shared_from_this<DualChannelServer> {
public:
    using Timing = DualChannelServerTiming;
    using VideoFrameHandler = std::function<void(const protocol::VideoFramePacket&)>;
    using GenerationFrameHandler =
        std::function<void(const protocol::VideoFramePacket&, std::uint64_t)>;
    using PeerDisconnectedHandler = std::function<void()>;
    using ListenerFailedHandler = std::function<void(const DisplayTransportError&)>;

    static constexpr int listenBacklog = 8;
    static constexpr std::uint32_t controlPayloadLimit = 2097152;
    static constexpr std::uint32_t videoPayloadLimit = 16777216;
    static constexpr std::ptrdiff_t receiveChunkSize = 65536;
    static constexpr std::int32_t videoSocketBufferSize = 262144;

    struct ControlEvent {
        enum class Kind { message, connected, disconnected, videoDisconnected };

        Kind kind = Kind::connected;
        std::optional<protocol::DisplayMessage> message;

        static ControlEvent makeMessage(protocol::DisplayMessage m) {
            return ControlEvent{Kind::message, std::move(m)};
        }
        static ControlEvent connected() { return ControlEvent{Kind::connected, std::nullopt}; }
        static ControlEvent disconnected() {
            return ControlEvent{Kind::disconnected, std::nullopt};
        }
        static ControlEvent videoDisconnected() {
            return ControlEvent{Kind::videoDisconnected, std::nullopt};
        }

        friend bool operator==(const ControlEvent&, const ControlEvent&) = default;
    };

    using Inbox = ControlInbox<ControlEvent>;

    // Events in arrival order; an entry goes to whichever stream asks first.
    class EventStream {
    public:
        // Blocks; nothing means the server was stopped (or `stop` was requested).
        std::optional<ControlEvent> next(std::stop_token stop = {});

    private:
        friend class DualChannelServer;
        EventStream(std::shared_ptr<Inbox> inbox, std::weak_ptr<DualChannelServer> server)
            : inbox_(std::move(inbox)), server_(std::move(server)) {}
        std::shared_ptr<Inbox> inbox_;
        std::weak_ptr<DualChannelServer> server_;
    };

    // Only the messages; the other events are taken and discarded.
    class MessageStream {
    public:
        std::optional<protocol::DisplayMessage> next(std::stop_token stop = {});

    private:
        friend class DualChannelServer;
        explicit MessageStream(EventStream events) : events_(std::move(events)) {}
        EventStream events_;
    };

    // Port 0 lets the system choose; the bound ports are then in controlPort() and videoPort().
    static std::shared_ptr<DualChannelServer>
    create(std::uint16_t controlPort, std::uint16_t videoPort, VideoFrameHandler onVideoFrame = {},
           GenerationFrameHandler generationFrameHandler = {}, Timing timing = {},
           const platform::Clock& clock = platform::Clock::system());
    ~DualChannelServer();

    DualChannelServer(const DualChannelServer&) = delete;
    DualChannelServer& operator=(const DualChannelServer&) = delete;

    std::uint16_t controlPort() const { return controlPort_; }
    std::uint16_t videoPort() const { return videoPort_; }

    EventStream events();
    MessageStream messages();

    // On the current control connection; `disconnected` when there is none, or when
    // `generation` is given and is not the current one.
    void send(const protocol::DisplayMessage& message,
              std::optional<std::uint64_t> generation = std::nullopt);
    // Drops the current connection (when `generation` is absent or current); no event.
    void closeConnection(std::optional<std::uint64_t> generation = std::nullopt);
    // Closes only the current video connection; its end is then reported like any other.
    // Lets a simulated peer close the video channel before the control channel. False when no
    // video connection is attached (yet).
    bool closeVideoConnection(std::optional<std::uint64_t> generation = std::nullopt);
    void stop();

    std::uint64_t generation() const;
    std::uint64_t deliveredGeneration() const;
    // A video connection waits for its control connection.
    bool hasParkedVideo() const;
    // Events waiting for the consumer.
    std::size_t queuedEventCount() const;

    struct ControlBacklog {
        std::int64_t writes = 0;
        std::int64_t bytes = 0;
    };
    // What is queued on the current control connection and not yet written (nothing without
    // one), so that a sender can pace itself instead of overrunning the writer's limits.
    ControlBacklog controlBacklog() const;

    GenerationFrameHandler generationFrameHandler() const;
    void setGenerationFrameHandler(GenerationFrameHandler handler);
    PeerDisconnectedHandler onPeerDisconnected() const;
    void setOnPeerDisconnected(PeerDisconnectedHandler handler);
    ListenerFailedHandler onListenerFailed() const;
    void setOnListenerFailed(ListenerFailedHandler handler);

private:
    struct Private {};

public:
    DualChannelServer(Private, VideoFrameHandler onVideoFrame,
                      GenerationFrameHandler generationFrameHandler, Timing timing,
                      const platform::Clock& clock);

private:
    void listen(std::uint16_t controlPort, std::uint16_t videoPort);
    void acceptIncoming(bool isVideo);
    void installConnection(std::shared_ptr<POSIXSocket> socket, bool isVideo); // lock held
    void resetConnection(bool drain, bool keepInbox);                          // lock held
    bool queueEvent(ControlEvent event, bool expires);                         // lock held
    void startReader(std::shared_ptr<POSIXSocket> socket, bool isVideo);
    static void readLoop(std::weak_ptr<DualChannelServer> weakServer, bool isVideo,
                         std::shared_ptr<POSIXSocket> socket);
    void handleFrame(protocol::WireFrame frame, const std::shared_ptr<POSIXSocket>& socket,
                     bool isVideo);
    PeerDisconnectedHandler connectionLost(bool isVideo, const std::shared_ptr<POSIXSocket>& socket,
                                           bool keepQueued); // lock held
    void controlWriterFailed(const DisplayTransportError& error,
                             const std::shared_ptr<POSIXSocket>& socket);
    void handleExpiredEntry();

    const Timing timing_;
    const platform::Clock& clock_;
    std::unique_ptr<ReadSource> controlSource_;
    std::unique_ptr<ReadSource> videoSource_;
    std::shared_ptr<POSIXSocket> controlListener_;
    std::shared_ptr<POSIXSocket> videoListener_;
    std::uint16_t controlPort_ = 0;
    std::uint16_t videoPort_ = 0;

    mutable std::mutex lock_;
    std::shared_ptr<ControlWriter> writer_;
    TransportDiagnostics diagnostics_;
    const std::shared_ptr<Inbox> inbox_;
    std::uint64_t generation_ = 0;
    bool standby_ = false;
    bool hadVideo_ = false;
    std::shared_ptr<POSIXSocket> pendingVideo_;
    GenerationFrameHandler generationFrameHandler_;
    std::shared_ptr<POSIXSocket> activeControlSocket_;
    std::shared_ptr<POSIXSocket> activeVideoSocket_;
    bool stopped_ = false;
    PeerDisconnectedHandler onPeerDisconnected_;
    ListenerFailedHandler onListenerFailed_;
    const VideoFrameHandler onVideoFrame_;
};

} // namespace slatewick::transport
