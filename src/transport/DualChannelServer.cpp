#include "transport/DualChannelServer.hpp"

#include "platform/CurrentThread.hpp"
#include "protocol/WireFrameDecoder.hpp"
#include "transport/DelayedWorkQueue.hpp"
#include "transport/MacErrno.hpp"

#include <cerrno>
#include <thread>
#include <utility>

namespace slatewick::transport {

namespace {

using protocol::DisplayMessage;
using protocol::MessageType;

// Types the listening side sends but never receives.
bool isNeverReceived(MessageType type) {
    switch (type) {
    case MessageType::deviceIdentity:
    case MessageType::requestKeyframe:
    case MessageType::pencilInput:
    case MessageType::pencilAction:
    case MessageType::shortcutCommand:
    case MessageType::textInput:
    case MessageType::canvasGesture:
        return true;
    default:
        return false;
    }
}

// Control connections are accepted and read above video ones, as on the host's side.
platform::QualityOfService qualityOfService(bool isVideo) {
    return isVideo ? platform::QualityOfService::userInitiated
                   : platform::QualityOfService::userInteractive;
}

bool isTransientAcceptError(const DisplayTransportError& error) {
    if (error.kind() != DisplayTransportError::Kind::acceptFailed) {
        return false;
    }
    const auto value = error.errnoValue();
    return value == toMacErrno(EINTR) || value == toMacErrno(EAGAIN) ||
           value == toMacErrno(ECONNABORTED);
}

} // namespace

std::optional<DualChannelServer::ControlEvent>
DualChannelServer::EventStream::next(std::stop_token stop) {
    auto onExpired = [weak = server_] {
        if (auto server = weak.lock()) {
            server->handleExpiredEntry();
        }
    };
    return inbox_->nextEntry(onExpired, std::move(stop));
}

std::optional<DisplayMessage> DualChannelServer::MessageStream::next(std::stop_token stop) {
    while (auto event = events_.next(stop)) {
        if (event->kind == ControlEvent::Kind::message && event->message) {
            return std::move(event->message);
        }
    }
    return std::nullopt;
}

std::shared_ptr<DualChannelServer> DualChannelServer::create(
    std::uint16_t controlPort, std::uint16_t videoPort, VideoFrameHandler onVideoFrame,
    GenerationFrameHandler generationFrameHandler, Timing timing, const platform::Clock& clock) {
    auto server = std::make_shared<DualChannelServer>(
        Private{}, std::move(onVideoFrame), std::move(generationFrameHandler), timing, clock);
    server->listen(controlPort, videoPort);
    return server;
}

DualChannelServer::DualChannelServer(Private, VideoFrameHandler onVideoFrame,
                                     GenerationFrameHandler generationFrameHandler, Timing timing,
                                     const platform::Clock& clock)
    : timing_(timing), clock_(clock), diagnostics_(clock),
      inbox_(std::make_shared<Inbox>(timing.inboxMaxAge, clock)),
      generationFrameHandler_(std::move(generationFrameHandler)),
      onVideoFrame_(std::move(onVideoFrame)) {}

void DualChannelServer::listen(std::uint16_t controlPort, std::uint16_t videoPort) {
    auto [control, boundControl] = POSIXSocket::listenLoopback(controlPort, listenBacklog, clock_);
    std::shared_ptr<POSIXSocket> video;
    std::uint16_t boundVideo = 0;
    try {
        std::tie(video, boundVideo) = POSIXSocket::listenLoopback(videoPort, listenBacklog, clock_);
    } catch (...) {
        control->close();
        throw;
    }
    controlListener_ = control;
    videoListener_ = video;
    controlPort_ = boundControl;
    videoPort_ = boundVideo;

    // Each source runs its handler on a thread of its own.
    try {
        controlSource_ =
            controlListener_->makeAcceptSource({}, "slatewick.accct", qualityOfService(false));
        videoSource_ =
            videoListener_->makeAcceptSource({}, "slatewick.accvd", qualityOfService(true));
    } catch (...) {
        if (controlSource_) {
            controlSource_->cancel();
        }
        controlListener_->close();
        videoListener_->close();
        throw;
    }
    const std::weak_ptr<DualChannelServer> weak = weak_from_this();
    controlSource_->setEventHandler([weak] {
        if (auto server = weak.lock()) {
            server->acceptIncoming(false);
        }
    });
    videoSource_->setEventHandler([weak] {
        if (auto server = weak.lock()) {
            server->acceptIncoming(true);
        }
    });
    controlSource_->resume();
    videoSource_->resume();
}

DualChannelServer::~DualChannelServer() {
    stop();
}

void DualChannelServer::acceptIncoming(bool isVideo) {
    const auto& listener = isVideo ? videoListener_ : controlListener_;
    std::shared_ptr<POSIXSocket> socket;
    try {
        socket = listener->acceptConnection();
    } catch (const DisplayTransportError& error) {
        {
            std::lock_guard guard(lock_);
            if (stopped_) {
                return;
            }
        }
        if (isTransientAcceptError(error)) {
            return;
        }
        stop();
        if (auto handler = onListenerFailed()) {
            handler(error);
        }
        return;
    } catch (...) {
        return;
    }
    if (isVideo) {
        socket->setBufferSizes(videoSocketBufferSize, videoSocketBufferSize);
    }
    std::lock_guard guard(lock_);
    installConnection(std::move(socket), isVideo);
}

void DualChannelServer::installConnection(std::shared_ptr<POSIXSocket> socket, bool isVideo) {
    if (stopped_) {
        socket->close();
        return;
    }
    if (isVideo) {
        if (!activeControlSocket_ || standby_ || activeVideoSocket_) {
            if (pendingVideo_) {
                pendingVideo_->close();
            }
            pendingVideo_ = socket;
            DelayedWorkQueue::shared().schedule(
                timing_.pendingVideoLifetime,
                [weakServer = weak_from_this(), weakSocket = std::weak_ptr<POSIXSocket>(socket)] {
                    auto server = weakServer.lock();
                    auto parked = weakSocket.lock();
                    if (!server || !parked) {
                        return;
                    }
                    std::lock_guard guard(server->lock_);
                    if (server->pendingVideo_ == parked) {
                        server->pendingVideo_.reset();
                        parked->close();
                    }
                });
            return;
        }
        activeVideoSocket_ = socket;
        hadVideo_ = true;
        startReader(std::move(socket), true);
        return;
    }

    const bool hadVideo = hadVideo_;
    hadVideo_ = false;
    resetConnection(false, false);
    if (hadVideo) {
        queueEvent(ControlEvent::videoDisconnected(), true);
    }
    activeControlSocket_ = socket;
    writer_ =
        ControlWriter::create(socket, timing_.writerTimeout, clock_, timing_.writerDrainDelay);
    writer_->setFailureHandler(
        [weakServer = weak_from_this(),
         weakSocket = std::weak_ptr<POSIXSocket>(socket)](const DisplayTransportError& error) {
            auto server = weakServer.lock();
            auto failedSocket = weakSocket.lock();
            if (server && failedSocket) {
                server->controlWriterFailed(error, failedSocket);
            }
        });
    queueEvent(ControlEvent::connected(), true);
    if (pendingVideo_) {
        activeVideoSocket_ = std::move(pendingVideo_);
        pendingVideo_.reset();
        hadVideo_ = true;
        startReader(activeVideoSocket_, true);
    }
    startReader(std::move(socket), false);
}

void DualChannelServer::resetConnection(bool drain, bool keepInbox) {
    ++generation_;
    if (writer_) {
        writer_->closeWriter(drain);
        writer_.reset();
    }
    activeControlSocket_.reset();
    if (activeVideoSocket_) {
        activeVideoSocket_->close();
        activeVideoSocket_.reset();
    }
    standby_ = false;
    if (!keepInbox) {
        inbox_->removeAll();
    }
}

bool DualChannelServer::queueEvent(ControlEvent event, bool expires) {
    return inbox_->append(Inbox::Entry{std::move(event), 0, clock_.continuousNow(), expires,
                                       std::nullopt, generation_});
}

void DualChannelServer::startReader(std::shared_ptr<POSIXSocket> socket, bool isVideo) {
    std::thread([weak = weak_from_this(), isVideo, socket = std::move(socket)] {
        platform::configureCurrentThread(isVideo ? "slatewick.srvvd" : "slatewick.srvct",
                                         qualityOfService(isVideo));
        readLoop(weak, isVideo, socket);
    }).detach();
}

void DualChannelServer::readLoop(std::weak_ptr<DualChannelServer> weakServer, bool isVideo,
                                 std::shared_ptr<POSIXSocket> socket) {
    bool orderly = false;
    std::exception_ptr failure;
    try {
        protocol::WireFrameDecoder decoder(isVideo ? videoPayloadLimit : controlPayloadLimit);
        std::vector<std::uint8_t> buffer(receiveChunkSize);
        for (;;) {
            const std::size_t received = socket->receiveInto(buffer);
            decoder.appendBytes(std::span(buffer).first(received));
            while (auto frame = decoder.nextFrame()) {
                auto server = weakServer.lock();
                if (!server) {
                    return;
                }
                server->handleFrame(std::move(*frame), socket, isVideo);
            }
        }
    } catch (const DisplayTransportError& error) {
        orderly = error.kind() == DisplayTransportError::Kind::disconnected;
        failure = std::current_exception();
    } catch (...) {
        failure = std::current_exception();
    }
    auto server = weakServer.lock();
    if (!server) {
        return;
    }
    if (!orderly) {
        server->diagnostics_.reportError(failure, isVideo ? "video" : "control", std::nullopt);
    }
    PeerDisconnectedHandler callback;
    {
        std::lock_guard guard(server->lock_);
        callback = server->connectionLost(isVideo, socket, orderly);
    }
    if (callback) {
        callback();
    }
}

void DualChannelServer::handleFrame(protocol::WireFrame frame,
                                    const std::shared_ptr<POSIXSocket>& socket, bool isVideo) {
    const MessageType type = frame.type;
    if (isNeverReceived(type) || (type == MessageType::videoFrame) != isVideo) {
        throw DisplayTransportError::receiveFailed(toMacErrno(EPROTO));
    }
    const auto payloadLength = static_cast<std::int64_t>(frame.payload.size());
    if (!isVideo && payloadLength > static_cast<std::int64_t>(controlPayloadLimit)) {
        throw DisplayTransportError::receiveFailed(toMacErrno(EPROTO));
    }
    std::optional<DisplayMessage> decoded;
    try {
        decoded = protocol::decodeMessage(std::move(frame));
    } catch (const protocol::DisplayProtocolError& error) {
        const bool written = diagnostics_.reportError(error, isVideo ? "video" : "control", type);
        if (!isVideo) {
            throw;
        }
        std::shared_ptr<ControlWriter> writer;
        if (written) {
            std::lock_guard guard(lock_);
            if (socket == activeVideoSocket_) {
                writer = writer_;
            }
        }
        if (writer) {
            writer->sendMessage(DisplayMessage::requestKeyframe());
        }
        return;
    }

    if (isVideo) {
        const auto* packet = decoded->getIf<protocol::VideoFramePacket>();
        bool current;
        std::uint64_t generation;
        GenerationFrameHandler withGeneration;
        {
            std::lock_guard guard(lock_);
            current = socket == activeVideoSocket_ && activeControlSocket_ != nullptr;
            generation = generation_;
            withGeneration = generationFrameHandler_;
        }
        if (!current || packet == nullptr) {
            return;
        }
        if (withGeneration) {
            withGeneration(*packet, generation);
        } else if (onVideoFrame_) {
            onVideoFrame_(*packet);
        }
        return;
    }

    std::lock_guard guard(lock_);
    if (socket != activeControlSocket_) {
        return;
    }
    if (type == MessageType::sessionStandby) {
        standby_ = true;
    }
    const bool admitted =
        inbox_->append(Inbox::Entry{ControlEvent::makeMessage(std::move(*decoded)), payloadLength,
                                    clock_.continuousNow(), true, std::nullopt, generation_});
    if (!admitted) {
        throw DisplayTransportError::receiveFailed(toMacErrno(ENOBUFS));
    }
}

DualChannelServer::PeerDisconnectedHandler
DualChannelServer::connectionLost(bool isVideo, const std::shared_ptr<POSIXSocket>& socket,
                                  bool keepQueued) {
    if (stopped_) {
        return {};
    }
    if (isVideo) {
        if (socket != activeVideoSocket_) {
            return {};
        }
        activeVideoSocket_.reset();
        socket->close();
        if (!queueEvent(ControlEvent::videoDisconnected(), true)) {
            resetConnection(false, false);
            queueEvent(ControlEvent::disconnected(), false);
        }
    } else {
        if (socket != activeControlSocket_) {
            return {};
        }
        resetConnection(false, keepQueued);
        if (!queueEvent(ControlEvent::disconnected(), false)) {
            inbox_->removeAll();
            queueEvent(ControlEvent::disconnected(), false);
        }
    }
    return onPeerDisconnected_;
}

void DualChannelServer::controlWriterFailed(const DisplayTransportError& error,
                                            const std::shared_ptr<POSIXSocket>& socket) {
    diagnostics_.reportError(error, "control write", std::nullopt);
    PeerDisconnectedHandler callback;
    {
        std::lock_guard guard(lock_);
        callback = connectionLost(false, socket, false);
    }
    if (callback) {
        callback();
    }
}

void DualChannelServer::handleExpiredEntry() {
    PeerDisconnectedHandler callback;
    {
        std::lock_guard guard(lock_);
        if (activeControlSocket_ && inbox_->deliveredGeneration() == generation_) {
            resetConnection(false, false);
            queueEvent(ControlEvent::disconnected(), false);
            callback = onPeerDisconnected_;
        }
    }
    if (callback) {
        callback();
    }
}

DualChannelServer::EventStream DualChannelServer::events() {
    return EventStream(inbox_, weak_from_this());
}

DualChannelServer::MessageStream DualChannelServer::messages() {
    return MessageStream(events());
}

void DualChannelServer::send(const DisplayMessage& message,
                             std::optional<std::uint64_t> generation) {
    std::shared_ptr<ControlWriter> writer;
    {
        std::lock_guard guard(lock_);
        if (!generation || *generation == generation_) {
            writer = writer_;
        }
    }
    if (!writer) {
        throw DisplayTransportError::disconnected();
    }
    writer->sendMessage(message);
}

void DualChannelServer::closeConnection(std::optional<std::uint64_t> generation) {
    std::lock_guard guard(lock_);
    if (generation && *generation != generation_) {
        return;
    }
    if (pendingVideo_) {
        pendingVideo_->close();
        pendingVideo_.reset();
    }
    resetConnection(true, false);
}

bool DualChannelServer::closeVideoConnection(std::optional<std::uint64_t> generation) {
    std::lock_guard guard(lock_);
    if ((generation && *generation != generation_) || !activeVideoSocket_) {
        return false;
    }
    // The reader sees the end and reports it through connectionLost.
    activeVideoSocket_->close();
    return true;
}

void DualChannelServer::stop() {
    {
        std::lock_guard guard(lock_);
        if (!stopped_) {
            stopped_ = true;
            if (pendingVideo_) {
                pendingVideo_->close();
                pendingVideo_.reset();
            }
            resetConnection(true, false);
            inbox_->finish();
        }
    }
    if (controlSource_) {
        controlSource_->cancel();
    }
    if (videoSource_) {
        videoSource_->cancel();
    }
    if (controlListener_) {
        controlListener_->close();
    }
    if (videoListener_) {
        videoListener_->close();
    }
}

std::uint64_t DualChannelServer::generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

std::uint64_t DualChannelServer::deliveredGeneration() const {
    return inbox_->deliveredGeneration();
}

bool DualChannelServer::hasParkedVideo() const {
    std::lock_guard guard(lock_);
    return pendingVideo_ != nullptr;
}

std::size_t DualChannelServer::queuedEventCount() const {
    return inbox_->count();
}

DualChannelServer::ControlBacklog DualChannelServer::controlBacklog() const {
    std::shared_ptr<ControlWriter> writer;
    {
        std::lock_guard guard(lock_);
        writer = writer_;
    }
    if (!writer) {
        return {};
    }
    return {writer->pendingWrites(), writer->pendingBytes()};
}

DualChannelServer::GenerationFrameHandler DualChannelServer::generationFrameHandler() const {
    std::lock_guard guard(lock_);
    return generationFrameHandler_;
}

void DualChannelServer::setGenerationFrameHandler(GenerationFrameHandler handler) {
    std::lock_guard guard(lock_);
    generationFrameHandler_ = std::move(handler);
}

DualChannelServer::PeerDisconnectedHandler DualChannelServer::onPeerDisconnected() const {
    std::lock_guard guard(lock_);
    return onPeerDisconnected_;
}

void DualChannelServer::setOnPeerDisconnected(PeerDisconnectedHandler handler) {
    std::lock_guard guard(lock_);
    onPeerDisconnected_ = std::move(handler);
}

DualChannelServer::ListenerFailedHandler DualChannelServer::onListenerFailed() const {
    std::lock_guard guard(lock_);
    return onListenerFailed_;
}

void DualChannelServer::setOnListenerFailed(ListenerFailedHandler handler) {
    std::lock_guard guard(lock_);
    onListenerFailed_ = std::move(handler);
}

} // namespace slatewick::transport
