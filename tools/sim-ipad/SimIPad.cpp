#include "sim-ipad/SimIPad.hpp"

#include "platform/Clock.hpp"
#include "transport/DisplayTransportPorts.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>

namespace slatewick::simipad {

using protocol::DisplayMessage;
using transport::DualChannelServer;

SimIPad::SimIPad(SimIPadOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    if (state_->options.decodeVideo) {
        state_->receiver = std::make_shared<VideoReceiver>(platform::Clock::system(),
                                                           state_->options.keepDecodedFrame);
    }
    const auto& o = state_->options;
    server_ = DualChannelServer::create(
        o.controlPort, o.videoPort, {},
        [state = state_](const protocol::VideoFramePacket& frame, std::uint64_t generation) {
            handleFrame(*state, frame, generation);
        },
        o.timing);
    if (o.standby) {
        front_ = std::make_unique<ControlPortFront>(server_->controlPort(), o.identity, *o.standby);
    }
    events_ = std::thread([this] { consumeEvents(); });
}

SimIPad::~SimIPad() {
    stop();
}

void SimIPad::stop() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopping = true;
        state_->stalled = false;
    }
    state_->changed.notify_all();
    if (front_) {
        front_->stop();
    }
    server_->stop();
    if (events_.joinable() && events_.get_id() != std::this_thread::get_id()) {
        events_.join();
    }
    // After this no callback of the options runs any more.
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [this] { return state_->framesInFlight == 0; });
}

void SimIPad::registerWith(fakeusbmuxd::FakeUSBMuxd& usbmuxd, std::int64_t deviceID,
                           std::string serialNumber) {
    fakeusbmuxd::FakeDevice device;
    device.deviceID = deviceID;
    device.serialNumber = std::move(serialNumber);
    usbmuxd.attach(std::move(device));
    usbmuxd.routePort(deviceID, transport::DisplayTransportPorts::control, hostControlPort());
    usbmuxd.routePort(deviceID, transport::DisplayTransportPorts::video, videoPort());
}

void SimIPad::consumeEvents() {
    auto events = server_->events();
    while (auto event = events.next()) {
        using Kind = DualChannelServer::ControlEvent::Kind;
        const std::uint64_t generation = server_->deliveredGeneration();
        switch (event->kind) {
        case Kind::connected:
            if (state_->options.identity) {
                try {
                    server_->send(*state_->options.identity, server_->deliveredGeneration());
                } catch (const std::exception&) {
                    // The connection went away again; its end arrives as an event.
                }
            }
            break;
        case Kind::disconnected:
            break;
        case Kind::videoDisconnected:
            break;
        case Kind::message:
            if (const auto* ping = event->message->getIf<protocol::PingPacket>()) {
                try {
                    server_->send(protocol::PongPacket{ping->seq, ping->clientTimestampNs,
                                                       platform::Clock::system().uptimeNow()});
                } catch (const std::exception&) {
                }
            }
            if (state_->options.onMessage) {
                state_->options.onMessage(*event->message);
            }
            break;
        }
        {
            std::lock_guard guard(state_->lock);
            switch (event->kind) {
            case Kind::connected:
                // Counted together, so that whoever sees the new connection sees its stats.
                enterSession(*state_, generation);
                ++state_->connected;
                break;
            case Kind::disconnected:
                ++state_->disconnected;
                break;
            case Kind::videoDisconnected:
                ++state_->videoDisconnected;
                break;
            case Kind::message:
                if (state_->options.recordMessages) {
                    state_->messages.push_back(std::move(*event->message));
                }
                break;
            }
        }
        state_->changed.notify_all();
    }
}

bool SimIPad::enterSession(State& state, std::uint64_t generation) {
    if (generation < state.statsGeneration) {
        return false;
    }
    if (generation > state.statsGeneration) {
        state.stats = VideoStats{};
        state.statsGeneration = generation;
        if (state.options.decodeVideo) {
            state.receiver = std::make_shared<VideoReceiver>(platform::Clock::system(),
                                                             state.options.keepDecodedFrame);
        }
    }
    return true;
}

void SimIPad::handleFrame(State& state, const protocol::VideoFramePacket& frame,
                          std::uint64_t generation) {
    std::shared_ptr<VideoReceiver> receiver;
    {
        std::unique_lock guard(state.lock);
        state.changed.wait(guard, [&] { return !state.stalled || state.stopping; });
        if (state.stopping) {
            return;
        }
        ++state.framesInFlight;
        // A late frame of a replaced session is not decoded.
        if (enterSession(state, generation)) {
            receiver = state.receiver;
        }
    }
    const auto& options = state.options;
    if (options.onVideoFrame) {
        options.onVideoFrame(frame);
    }
    bool valid = !options.frameCheck || options.frameCheck(frame);
    if (receiver && receiver->receive(frame)) {
        valid = false;
    }
    const bool key = frame.flags.contains(protocol::VideoFrameFlags::keyframe);
    {
        std::lock_guard guard(state.lock);
        --state.framesInFlight;
        if (!enterSession(state, generation)) {
            // A late frame of a session that has been replaced.
            state.changed.notify_all();
            return;
        }
        auto& s = state.stats;
        ++s.frames;
        s.bytes += frame.payload.size();
        if (key) {
            ++s.keyFrames;
        } else if (s.keyFrames == 0) {
            ++s.beforeFirstKeyFrame;
        }
        if (s.lastSeq) {
            if (frame.frameSeq <= *s.lastSeq) {
                ++s.outOfOrder;
            } else {
                s.skipped += frame.frameSeq - *s.lastSeq - 1;
            }
        }
        if (!s.firstSeq) {
            s.firstSeq = frame.frameSeq;
        }
        s.lastSeq = frame.frameSeq;
        if (!valid) {
            ++s.invalid;
        }
    }
    state.changed.notify_all();
}

void SimIPad::send(const DisplayMessage& message) {
    // Writing faster than the connection drains would overrun the control writer's queue,
    // which ends the connection; the simulated iPad waits for its backlog to shrink instead.
    const auto giveUp = Clock::now() + backlogPatience;
    const auto backedUp = [this] {
        const auto backlog = server_->controlBacklog();
        return backlog.writes >= maxBacklogWrites || backlog.bytes >= maxBacklogBytes;
    };
    while (backedUp() && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    server_->send(message);
}

void SimIPad::sendPing(std::uint64_t seq, std::uint64_t clientTimestampNs) {
    send(protocol::PingPacket{seq, clientTimestampNs});
}

void SimIPad::sendSessionStopped() {
    send(DisplayMessage::sessionStopped());
}

protocol::PencilInputPacket SimIPad::pencilSample(protocol::PencilEventType type, std::uint64_t seq,
                                                  float x, float y) {
    protocol::PencilInputPacket packet;
    packet.eventType = type;
    packet.seq = seq;
    packet.timestampNs = platform::Clock::system().uptimeNow();
    packet.normalizedX = x;
    packet.normalizedY = y;
    packet.pressure = 0.5f;
    packet.altitudeRad = 1.2f;
    packet.toolType = protocol::PencilToolType::pen;
    return packet;
}

void SimIPad::sendStroke(std::size_t moves, std::uint64_t firstSeq) {
    using protocol::PencilEventType;
    std::uint64_t seq = firstSeq;
    send(pencilSample(PencilEventType::down, seq++, 0.1f, 0.1f));
    for (std::size_t i = 0; i < moves; ++i) {
        const float t = static_cast<float>(i + 1) / static_cast<float>(moves + 1);
        send(pencilSample(PencilEventType::move, seq++, 0.1f + 0.8f * t, 0.1f + 0.4f * t));
    }
    send(pencilSample(PencilEventType::up, seq, 0.9f, 0.5f));
}

std::size_t SimIPad::floodPencilMotion(std::size_t count, std::chrono::microseconds interval,
                                       std::uint64_t firstSeq) {
    std::size_t sent = 0;
    auto due = Clock::now();
    for (; sent < count; ++sent) {
        const float t = static_cast<float>(sent % 1000) / 1000.0f;
        try {
            send(pencilSample(protocol::PencilEventType::move, firstSeq + sent, t, 1.0f - t));
        } catch (const std::exception&) {
            break;
        }
        // A sender that fell behind does not catch up in a burst: that could overrun the
        // control writer's queue, which ends the connection.
        due = std::max(due + interval, Clock::now());
        std::this_thread::sleep_until(due);
    }
    return sent;
}

void SimIPad::setVideoStalled(bool stalled) {
    {
        std::lock_guard guard(state_->lock);
        state_->stalled = stalled;
    }
    state_->changed.notify_all();
}

void SimIPad::closeVideoFirst() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->closeVideoConnection() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SimIPad::closeControl() {
    server_->closeConnection();
}

VideoStats SimIPad::videoStats() const {
    std::lock_guard guard(state_->lock);
    return state_->stats;
}

DecodedVideoStats SimIPad::decodedVideo() const {
    std::lock_guard guard(state_->lock);
    return state_->receiver ? state_->receiver->stats() : DecodedVideoStats{};
}

std::optional<platform::encode::PictureBuffer> SimIPad::decodedPicture() const {
    std::lock_guard guard(state_->lock);
    return state_->receiver ? state_->receiver->keptPicture() : std::nullopt;
}

std::vector<DisplayMessage> SimIPad::messages() const {
    std::lock_guard guard(state_->lock);
    return state_->messages;
}

std::size_t SimIPad::connectedCount() const {
    std::lock_guard guard(state_->lock);
    return state_->connected;
}

std::size_t SimIPad::disconnectedCount() const {
    std::lock_guard guard(state_->lock);
    return state_->disconnected;
}

std::size_t SimIPad::videoDisconnectedCount() const {
    std::lock_guard guard(state_->lock);
    return state_->videoDisconnected;
}

bool SimIPad::waitForConnected(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, timeout, [&] { return state_->connected >= count; });
}

bool SimIPad::waitForDisconnected(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, timeout, [&] { return state_->disconnected >= count; });
}

bool SimIPad::waitForFrames(std::uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, timeout, [&] { return state_->stats.frames >= count; });
}

bool SimIPad::waitForDecodedFrames(std::uint64_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(state_->lock);
    return state_->changed.wait_for(guard, timeout, [&] {
        return state_->receiver && state_->receiver->stats().decoded >= count;
    });
}

std::optional<DisplayMessage>
SimIPad::waitForMessage(const std::function<bool(const DisplayMessage&)>& match,
                        std::chrono::milliseconds timeout) const {
    std::optional<DisplayMessage> found;
    std::unique_lock guard(state_->lock);
    state_->changed.wait_for(guard, timeout, [&] {
        for (const auto& message : state_->messages) {
            if (match(message)) {
                found = message;
                return true;
            }
        }
        return false;
    });
    return found;
}

} // namespace slatewick::simipad
