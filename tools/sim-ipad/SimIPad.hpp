#pragma once

#include "fake-usbmuxd/FakeUSBMuxd.hpp"
#include "platform/encode/PictureBuffer.hpp"
#include "protocol/DisplayMessage.hpp"
#include "sim-ipad/ControlPortFront.hpp"
#include "sim-ipad/VideoReceiver.hpp"
#include "transport/DualChannelServer.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace slatewick::simipad {

// What the simulated iPad saw on the video channel of the current session (the last one once it
// has ended); every session starts from nothing.
struct VideoStats {
    std::uint64_t frames = 0;
    std::uint64_t bytes = 0; // payload bytes
    std::uint64_t keyFrames = 0;
    std::optional<std::uint64_t> firstSeq;
    std::optional<std::uint64_t> lastSeq;
    // Frames whose sequence number did not grow.
    std::uint64_t outOfOrder = 0;
    // Sequence numbers skipped between consecutive frames (frames evicted by the host).
    std::uint64_t skipped = 0;
    // Frames that arrived before any key frame.
    std::uint64_t beforeFirstKeyFrame = 0;
    // Frames the frame check or the decoder refused (size, content, parameter sets, picture).
    std::uint64_t invalid = 0;
};

struct SimIPadOptions {
    std::uint16_t controlPort = 0;
    std::uint16_t videoPort = 0;
    // Sent as the first message of every control connection; nothing when absent.
    std::optional<protocol::DeviceIdentityPacket> identity =
        protocol::DeviceIdentityPacket{"SIM-IPAD-0001", 2732, 2048};
    // Checks each received frame (sizes, contents); a false result counts it as invalid.
    std::function<bool(const protocol::VideoFramePacket&)> frameCheck;
    // Called on the event thread for every control message, before it is recorded.
    std::function<void(const protocol::DisplayMessage&)> onMessage;
    // Called on the video reader thread for every frame, before it is counted.
    std::function<void(const protocol::VideoFramePacket&)> onVideoFrame;
    // Decode the video as the iPad does (decodedVideo(), decodedPicture()).
    bool decodeVideo = false;
    // The 1-based number of the decoded picture of a session to keep; absent keeps the last.
    std::optional<std::uint64_t> keepDecodedFrame;
    // Keep every received control message for messages() and waitForMessage().
    bool recordMessages = true;
    // Serves standby links on the control port as the host reaches it (hostControlPort()),
    // answering them this way; without it that port takes session connections only.
    std::optional<StandbyAnswer> standby;
    transport::DualChannelServerTiming timing;
};

// A stand-in for the iPad application: the listening side of the dual channel, which answers
// ping, introduces itself, sends scripted pencil input, checks the video it receives and can
// misbehave on purpose (stall the video channel, close it first, stop the session, flood).
class SimIPad final {
public:
    using Clock = std::chrono::steady_clock;

    // Well below the control writer's limits (512 writes, 2 MiB).
    static constexpr std::int64_t maxBacklogWrites = 64;
    static constexpr std::int64_t maxBacklogBytes = 1 << 20;
    static constexpr std::chrono::seconds backlogPatience{10};

    explicit SimIPad(SimIPadOptions options = {});
    ~SimIPad();

    SimIPad(const SimIPad&) = delete;
    SimIPad& operator=(const SimIPad&) = delete;

    std::uint16_t controlPort() const { return server_->controlPort(); }
    std::uint16_t videoPort() const { return server_->videoPort(); }
    transport::DualChannelServer& server() { return *server_; }
    // Where the host's connections to device port 24360 go: the standby front when there is
    // one, else the session's control port.
    std::uint16_t hostControlPort() const { return front_ ? front_->port() : controlPort(); }
    // The standby side; nothing without the standby option.
    ControlPortFront* standby() { return front_.get(); }

    // Makes the device known to the fake daemon, its two device ports routed to this iPad.
    void registerWith(fakeusbmuxd::FakeUSBMuxd& usbmuxd, std::int64_t deviceID,
                      std::string serialNumber = "SIM-IPAD-0001");

    // Waits while the writer's backlog is at its bounds (up to `backlogPatience`). Throws
    // `disconnected` when no host is connected.
    void send(const protocol::DisplayMessage& message);
    void sendPing(std::uint64_t seq, std::uint64_t clientTimestampNs);
    void sendSessionStopped();
    // A pen stroke: down, `moves` move samples, up.
    void sendStroke(std::size_t moves, std::uint64_t firstSeq = 1);
    // `count` move samples of one pen, `interval` apart; returns how many were sent.
    std::size_t floodPencilMotion(std::size_t count, std::chrono::microseconds interval,
                                  std::uint64_t firstSeq = 1);

    // While stalled the video channel is not read, so the host's writes back up.
    void setVideoStalled(bool stalled);
    // Closes the video channel, waiting (up to 10 s) for the host to have opened it: the host
    // opens video only after its first control message, so right after connecting it may not be
    // there yet.
    void closeVideoFirst();
    void closeControl();
    void stop();

    VideoStats videoStats() const;
    // What the decoder made of the current session's video (the last one once it has ended).
    DecodedVideoStats decodedVideo() const;
    std::optional<platform::encode::PictureBuffer> decodedPicture() const;
    std::vector<protocol::DisplayMessage> messages() const;
    std::size_t connectedCount() const;
    std::size_t disconnectedCount() const;
    std::size_t videoDisconnectedCount() const;

    bool waitForConnected(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForDisconnected(std::size_t count, std::chrono::milliseconds timeout) const;
    bool waitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const;
    bool waitForDecodedFrames(std::uint64_t count, std::chrono::milliseconds timeout) const;
    // The first recorded message that satisfies `match`, waiting up to `timeout` for one.
    std::optional<protocol::DisplayMessage>
    waitForMessage(const std::function<bool(const protocol::DisplayMessage&)>& match,
                   std::chrono::milliseconds timeout) const;

    static protocol::PencilInputPacket pencilSample(protocol::PencilEventType type,
                                                    std::uint64_t seq, float x, float y);

private:
    // Shared with the server's frame callback, which may still be running on a reader thread
    // while the iPad is being destroyed.
    struct State {
        SimIPadOptions options;
        mutable std::mutex lock;
        mutable std::condition_variable changed;
        VideoStats stats;
        // The decoder of the session `stats` belong to, with decodeVideo.
        std::shared_ptr<VideoReceiver> receiver;
        // The server's generation of the session that `stats` belong to.
        std::uint64_t statsGeneration = 0;
        std::vector<protocol::DisplayMessage> messages;
        std::size_t connected = 0;
        std::size_t disconnected = 0;
        std::size_t videoDisconnected = 0;
        bool stalled = false;
        bool stopping = false;
        std::size_t framesInFlight = 0;
    };

    void consumeEvents();
    static void handleFrame(State& state, const protocol::VideoFramePacket& frame,
                            std::uint64_t generation);
    // Lock held. False for a generation older than the one counted now.
    static bool enterSession(State& state, std::uint64_t generation);

    const std::shared_ptr<State> state_;
    std::shared_ptr<transport::DualChannelServer> server_;
    std::unique_ptr<ControlPortFront> front_;
    std::thread events_;
};

} // namespace slatewick::simipad
