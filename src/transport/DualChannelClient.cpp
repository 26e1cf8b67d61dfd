#include "transport/DualChannelClient.hpp"

#include "platform/CurrentThread.hpp"
#include "protocol/DisplayProtocolConstants.hpp"
#include "protocol/WireFrameDecoder.hpp"
#include "transport/DelayedWorkQueue.hpp"
#include "transport/MacErrno.hpp"

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace slatewick::transport {

namespace {

using protocol::DisplayMessage;
using protocol::MessageType;

bool isOnlySentByHost(MessageType type) {
    switch (type) {
    case MessageType::hostStatus:
    case MessageType::sessionStandby:
    case MessageType::hostWillTerminate:
    case MessageType::videoFrame:
    case MessageType::activeApp:
    case MessageType::pong:
        return true;
    default:
        return false;
    }
}

bool isDisconnected(const DisplayTransportError& error) {
    return error.kind() == DisplayTransportError::Kind::disconnected;
}

bool isStall(const DisplayTransportError& error) {
    return error.kind() == DisplayTransportError::Kind::sendFailed &&
           error.errnoValue() == toMacErrno(ETIMEDOUT);
}

// A video-frame message without its payload bytes: header, fixed fields and the payload's
// length prefix, which the layout puts last. The payload then goes to the socket straight from
// the packet instead of being copied into one frame first.
protocol::Bytes videoFrameHead(const protocol::VideoFramePacket& packet) {
    protocol::VideoFramePacket fixed;
    fixed.frameSeq = packet.frameSeq;
    fixed.captureTimestampNs = packet.captureTimestampNs;
    fixed.codec = packet.codec;
    fixed.flags = packet.flags;
    fixed.viewportX = packet.viewportX;
    fixed.viewportY = packet.viewportY;
    fixed.viewportWidth = packet.viewportWidth;
    fixed.viewportHeight = packet.viewportHeight;
    protocol::Bytes head = protocol::encodeMessage(DisplayMessage(std::move(fixed)));
    const std::uint64_t payloadLength = packet.payload.size();
    const std::uint64_t frameLength =
        head.size() - protocol::DisplayProtocolConstants::headerSize + payloadLength;
    if (frameLength > protocol::DisplayProtocolConstants::maxPayloadSize) {
        throw protocol::DisplayProtocolError::payloadTooLarge(
            static_cast<std::int64_t>(frameLength));
    }
    const auto storeU32 = [&](std::size_t at, std::uint64_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            head[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    storeU32(6, frameLength);
    storeU32(head.size() - 4, payloadLength);
    return head;
}

// The loops are blocking work on threads of their own. The video loops run at a lower
// priority than the control read loop, so a busy video channel never delays pencil input.
template <typename Work>
void startLoop(const char* name, platform::QualityOfService qos, Work work) {
    std::thread([name, qos, work = std::move(work)]() mutable {
        platform::configureCurrentThread(name, qos);
        work();
    }).detach();
}

} // namespace

std::optional<DisplayMessage> DualChannelClient::MessageStream::next(std::stop_token stop) {
    auto onExpired = [weak = client_] {
        if (auto client = weak.lock()) {
            client->handleExpiredMessage();
        }
    };
    return inbox_->nextEntry(onExpired, std::move(stop));
}

std::shared_ptr<DualChannelClient> DualChannelClient::connectOverUSB(
    USBMuxClient& usbmux, std::int64_t deviceID, std::uint16_t controlPort, std::uint16_t videoPort,
    std::int64_t videoCapacity, std::optional<protocol::WorkspaceConfigSyncPacket> workspaceSync,
    Timing timing, const platform::Clock& clock) {
    auto control = usbmux.connectToDevice(deviceID, controlPort);
    auto writer =
        ControlWriter::create(control, timing.writerTimeout, clock, timing.writerDrainDelay);
    if (workspaceSync) {
        try {
            writer->sendMessage(DisplayMessage(std::move(*workspaceSync)));
        } catch (...) {
            writer->closeWriter(false);
            throw;
        }
    }
    std::shared_ptr<POSIXSocket> video;
    try {
        video = usbmux.connectToDevice(deviceID, videoPort);
    } catch (...) {
        writer->closeWriter(false);
        throw;
    }
    return create(std::move(control), std::move(video), videoCapacity, std::move(writer), timing,
                  clock);
}

std::shared_ptr<DualChannelClient>
DualChannelClient::connectLoopback(std::uint16_t controlPort, std::uint16_t videoPort,
                                   std::int64_t videoCapacity, Timing timing,
                                   const platform::Clock& clock) {
    auto control = POSIXSocket::connectTCPLoopback(controlPort, clock);
    std::shared_ptr<POSIXSocket> video;
    try {
        video = POSIXSocket::connectTCPLoopback(videoPort, clock);
    } catch (...) {
        control->close();
        throw;
    }
    return create(std::move(control), std::move(video), videoCapacity, timing, clock);
}

std::shared_ptr<DualChannelClient>
DualChannelClient::create(std::shared_ptr<POSIXSocket> controlSocket,
                          std::shared_ptr<POSIXSocket> videoSocket, std::int64_t videoCapacity,
                          Timing timing, const platform::Clock& clock) {
    auto writer =
        ControlWriter::create(controlSocket, timing.writerTimeout, clock, timing.writerDrainDelay);
    return create(std::move(controlSocket), std::move(videoSocket), videoCapacity,
                  std::move(writer), timing, clock);
}

std::shared_ptr<DualChannelClient>
DualChannelClient::create(std::shared_ptr<POSIXSocket> controlSocket,
                          std::shared_ptr<POSIXSocket> videoSocket, std::int64_t videoCapacity,
                          std::shared_ptr<ControlWriter> writer, Timing timing,
                          const platform::Clock& clock) {
    auto client = std::make_shared<DualChannelClient>(Private{}, std::move(controlSocket),
                                                      std::move(videoSocket), videoCapacity,
                                                      std::move(writer), timing, clock);
    // A writer that already failed calls the handler right here, finishing the client
    // before its loops start.
    client->writer_->setFailureHandler(
        [weak = std::weak_ptr<DualChannelClient>(client)](const DisplayTransportError& error) {
            if (auto self = weak.lock()) {
                self->failSession(error);
            }
        });
    client->startLoops();
    return client;
}

DualChannelClient::DualChannelClient(Private, std::shared_ptr<POSIXSocket> controlSocket,
                                     std::shared_ptr<POSIXSocket> videoSocket,
                                     std::int64_t videoCapacity,
                                     std::shared_ptr<ControlWriter> writer, Timing timing,
                                     const platform::Clock& clock)
    : timing_(timing), clock_(clock), controlSocket_(std::move(controlSocket)),
      videoSocket_(std::move(videoSocket)),
      videoQueue_(std::make_shared<VideoBackpressureQueue>(videoCapacity)),
      writer_(std::move(writer)), diagnostics_(clock),
      inbox_(std::make_shared<Inbox>(timing.inboxMaxAge, clock)),
      receivedAt_(clock.continuousNow()) {
    videoSocket_->setBufferSizes(videoSocketBufferSize, videoSocketBufferSize);
}

DualChannelClient::~DualChannelClient() {
    finishSession(false, std::nullopt, false);
}

void DualChannelClient::startLoops() {
    const std::weak_ptr<DualChannelClient> weak = weak_from_this();
    using platform::QualityOfService;
    startLoop("slatewick.ctlrd", QualityOfService::userInteractive,
              [weak, socket = controlSocket_] { controlReadLoop(weak, socket); });
    startLoop("slatewick.vidrd", QualityOfService::userInitiated,
              [weak, socket = videoSocket_] { videoReadLoop(weak, socket); });
    startLoop("slatewick.vidwr", QualityOfService::userInitiated,
              [weak, queue = videoQueue_, socket = videoSocket_,
               stall = timing_.videoStallTimeout] { videoWriteLoop(weak, queue, socket, stall); });
}

void DualChannelClient::controlReadLoop(std::weak_ptr<DualChannelClient> weakClient,
                                        std::shared_ptr<POSIXSocket> socket) {
    std::optional<Failure> failure;
    try {
        protocol::WireFrameDecoder decoder(controlPayloadLimit);
        std::vector<std::uint8_t> buffer(receiveChunkSize);
        for (;;) {
            const std::size_t received = socket->receiveInto(buffer);
            decoder.appendBytes(std::span(buffer).first(received));
            while (auto frame = decoder.nextFrame()) {
                auto client = weakClient.lock();
                if (!client || client->isStopped()) {
                    return;
                }
                client->handleControlFrame(std::move(*frame));
            }
        }
    } catch (const DisplayTransportError& error) {
        if (isDisconnected(error)) {
            if (auto client = weakClient.lock()) {
                client->finishSession(true, std::nullopt, false);
            }
            return;
        }
        failure = error;
    } catch (const protocol::DisplayProtocolError& error) {
        failure = error;
    } catch (...) {
        failure = DisplayTransportError::receiveFailed(toMacErrno(EIO));
    }
    if (auto client = weakClient.lock()) {
        std::visit([&](const auto& error) { client->reportError(error, "session"); }, *failure);
        client->finishSession(true, std::move(failure), false);
    }
}

void DualChannelClient::handleControlFrame(protocol::WireFrame frame) {
    const Instant now = clock_.continuousNow();
    const MessageType type = frame.type;
    if (isOnlySentByHost(type)) {
        throw DisplayTransportError::receiveFailed(toMacErrno(EPROTO));
    }
    const auto payloadLength = static_cast<std::int64_t>(frame.payload.size());
    if (payloadLength > static_cast<std::int64_t>(controlPayloadLimit) ||
        (type == MessageType::textInput &&
         payloadLength > static_cast<std::int64_t>(textInputPayloadLimit))) {
        throw DisplayTransportError::receiveFailed(toMacErrno(EMSGSIZE));
    }
    std::optional<DisplayMessage> decoded;
    try {
        decoded = protocol::decodeMessage(std::move(frame));
    } catch (const protocol::DisplayProtocolError& error) {
        reportError(error, "control", type);
        throw;
    }
    DisplayMessage& message = *decoded;
    const bool isStop = type == MessageType::sessionStopped;

    FastControlMessageHandler fast;
    {
        std::lock_guard guard(stateLock_);
        // Another thread may have ended the session while this frame was decoded.
        if (stopped_) {
            return;
        }
        receivedAt_ = now;
        if (isStop) {
            explicitStop_ = true;
        }
        fast = onFastControlMessage_;
    }
    bool refused = false;
    if (!(fast && fast(message))) {
        Inbox::Entry entry{std::move(message), payloadLength, now, true, std::nullopt, 0};
        if (const auto* sample = entry.value.getIf<protocol::PencilInputPacket>()) {
            entry.motion = *sample;
        }
        refused = !inbox_->appendCoalescingMotion(std::move(entry));
    }
    if (isStop) {
        finishSession(true, std::nullopt, false);
    }
    if (refused) {
        throw DisplayTransportError::receiveFailed(toMacErrno(ENOBUFS));
    }
}

void DualChannelClient::videoReadLoop(std::weak_ptr<DualChannelClient> weakClient,
                                      std::shared_ptr<POSIXSocket> socket) {
    bool hostFault = false;
    try {
        std::vector<std::uint8_t> buffer(receiveChunkSize);
        for (;;) {
            socket->receiveInto(buffer);
        }
    } catch (const DisplayTransportError&) {
    } catch (...) {
        hostFault = true;
    }
    auto client = weakClient.lock();
    if (!client) {
        return;
    }
    if (hostFault) {
        // Not the channel's end: a fault of this side is never recorded as the iPad's close.
        client->failSession(DisplayTransportError::receiveFailed(toMacErrno(EIO)));
    } else {
        client->markVideoEnded();
    }
}

void DualChannelClient::videoWriteLoop(std::weak_ptr<DualChannelClient> weakClient,
                                       std::shared_ptr<VideoBackpressureQueue> queue,
                                       std::shared_ptr<POSIXSocket> socket, Duration stallTimeout) {
    std::optional<DisplayTransportError> failure;
    try {
        while (auto frame = queue->dequeueFrame()) {
            protocol::Bytes head;
            try {
                head = videoFrameHead(*frame);
            } catch (const protocol::DisplayProtocolError& error) {
                // Nothing of the frame went out, so the stream is still whole: only it is lost.
                auto client = weakClient.lock();
                if (!client) {
                    return;
                }
                client->dropUnencodableFrame(error);
                continue;
            }
            socket->sendAll(head, std::nullopt, stallTimeout);
            socket->sendAll(frame->payload, std::nullopt, stallTimeout);
        }
        return;
    } catch (const DisplayTransportError& error) {
        // A stall is the iPad's failure to read; an option the socket refused is this side's.
        if (isStall(error) || error.kind() == DisplayTransportError::Kind::socketOptionFailed) {
            failure = error;
        }
    } catch (...) {
        // A fault of this side, not the channel's end: never recorded as the iPad's close.
        failure = DisplayTransportError::sendFailed(toMacErrno(EIO));
    }
    auto client = weakClient.lock();
    if (!client) {
        return;
    }
    if (failure) {
        client->failSession(*failure);
    } else {
        client->markVideoEnded();
    }
}

void DualChannelClient::dropUnencodableFrame(const protocol::DisplayProtocolError& error) {
    ++unencodableVideoFrames_;
    reportError(error, "video", MessageType::videoFrame);
    if (VideoPacketDroppedHandler handler = onVideoPacketDropped()) {
        handler(false);
    }
}

void DualChannelClient::markVideoEnded() {
    {
        std::lock_guard guard(stateLock_);
        if (stopped_ || videoEnded_) {
            return;
        }
        videoEnded_ = true;
    }
    // The delay thread is shared by every session's deadlines, and finishing calls the user's
    // handler, which may take its time: the finish gets a thread of its own.
    DelayedWorkQueue::shared().schedule(timing_.videoEndGrace, [weak = weak_from_this()] {
        auto finish = [weak] {
            if (auto client = weak.lock()) {
                client->finishSession(true, std::nullopt, true);
            }
        };
        try {
            startLoop("slatewick.ended", platform::QualityOfService::defaultLevel, finish);
        } catch (const std::system_error&) {
            finish();
        }
    });
}

void DualChannelClient::handleExpiredMessage() {
    failSession(DisplayTransportError::receiveFailed(toMacErrno(ETIMEDOUT)));
}

void DualChannelClient::failSession(const DisplayTransportError& error) {
    reportError(error, "session");
    finishSession(true, error, false);
}

void DualChannelClient::finishSession(bool peerLost, std::optional<Failure> failure,
                                      bool ambiguous) {
    PeerDisconnectedHandler callback;
    const bool clean = peerLost && !ambiguous && !failure;
    {
        std::lock_guard guard(stateLock_);
        if (stopped_) {
            return;
        }
        stopped_ = true;
        failure_ = std::move(failure);
        ambiguousClose_ = ambiguous;
        peerDisconnected_ = peerLost;
        if (peerLost) {
            callback = onPeerDisconnected_;
        }
    }
    videoQueue_->close();
    videoSocket_->close();
    writer_->closeWriter(!peerLost);
    // In one step: a frame the read thread appends meanwhile must not outlive a discarding end.
    inbox_->finish(!clean);
    if (callback) {
        callback();
    }
}

void DualChannelClient::reportError(const std::exception& error, std::string_view context,
                                    std::optional<MessageType> type) {
    diagnostics_.reportError(error, context, type);
}

DualChannelClient::MessageStream DualChannelClient::messages() {
    return MessageStream(inbox_, weak_from_this());
}

void DualChannelClient::send(const DisplayMessage& message) {
    writer_->sendMessage(message);
}

bool DualChannelClient::sendVideoFrame(protocol::VideoFramePacket packet) {
    const bool isKey = packet.flags.contains(protocol::VideoFrameFlags::keyframe);
    const bool dropped = videoQueue_->enqueueFrame(std::move(packet));
    if (dropped) {
        VideoPacketDroppedHandler handler = onVideoPacketDropped();
        if (handler) {
            handler(isKey);
        }
    }
    return dropped;
}

void DualChannelClient::stop() {
    finishSession(false, std::nullopt, false);
}

DualChannelClient::Instant DualChannelClient::lastReceivedAt() const {
    std::lock_guard guard(stateLock_);
    return receivedAt_;
}

DualChannelClient::Instant DualChannelClient::lastDeliveredAt() const {
    return inbox_->delivered();
}

bool DualChannelClient::receivedSessionStop() const {
    std::lock_guard guard(stateLock_);
    return explicitStop_;
}

bool DualChannelClient::peerInitiatedClose() const {
    std::lock_guard guard(stateLock_);
    return explicitStop_ || ambiguousClose_;
}

bool DualChannelClient::videoChannelEnded() const {
    std::lock_guard guard(stateLock_);
    return videoEnded_;
}

bool DualChannelClient::isStopped() const {
    std::lock_guard guard(stateLock_);
    return stopped_;
}

std::optional<DualChannelClient::Failure> DualChannelClient::sessionFailure() const {
    std::lock_guard guard(stateLock_);
    return failure_;
}

bool DualChannelClient::peerDisconnected() const {
    std::lock_guard guard(stateLock_);
    return peerDisconnected_;
}

std::uint64_t DualChannelClient::droppedVideoFrames() const {
    return videoQueue_->droppedCount();
}

std::uint64_t DualChannelClient::unencodableVideoFrames() const {
    return unencodableVideoFrames_.load();
}

std::int64_t DualChannelClient::pendingVideoFrames() const {
    return videoQueue_->pendingCount();
}

std::size_t DualChannelClient::queuedMessageCount() const {
    return inbox_->count();
}

DualChannelClient::PeerDisconnectedHandler DualChannelClient::onPeerDisconnected() const {
    std::lock_guard guard(stateLock_);
    return onPeerDisconnected_;
}

void DualChannelClient::setOnPeerDisconnected(PeerDisconnectedHandler handler) {
    bool alreadyLost;
    {
        std::lock_guard guard(stateLock_);
        onPeerDisconnected_ = handler;
        alreadyLost = peerDisconnected_;
    }
    if (alreadyLost && handler) {
        handler();
    }
}

DualChannelClient::FastControlMessageHandler DualChannelClient::onFastControlMessage() const {
    std::lock_guard guard(stateLock_);
    return onFastControlMessage_;
}

void DualChannelClient::setOnFastControlMessage(FastControlMessageHandler handler) {
    std::lock_guard guard(stateLock_);
    onFastControlMessage_ = std::move(handler);
}

DualChannelClient::VideoPacketDroppedHandler DualChannelClient::onVideoPacketDropped() const {
    std::lock_guard guard(stateLock_);
    return onVideoPacketDropped_;
}

void DualChannelClient::setOnVideoPacketDropped(VideoPacketDroppedHandler handler) {
    std::lock_guard guard(stateLock_);
    onVideoPacketDropped_ = std::move(handler);
}

} // namespace slatewick::transport
