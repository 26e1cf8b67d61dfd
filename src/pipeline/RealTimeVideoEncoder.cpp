#include "pipeline/RealTimeVideoEncoder.hpp"

#include "pipeline/VideoEncoderError.hpp"
#include "pipeline/VideoPacketizer.hpp"
#include "platform/Log.hpp"
#include "protocol/VideoFrameFlags.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

namespace slatewick::pipeline {

using platform::encode::Codec;
using platform::encode::CompressionSession;
using platform::encode::EncodedSample;
using platform::encode::PictureBuffer;
using platform::encode::PictureBufferPool;
using platform::encode::PictureView;
using protocol::VideoCodec;

namespace {

using Action = std::function<void()>;

// Set while this thread delivers a session's output: an encoder released there must not wait
// for its retirement, which waits for that very thread.
thread_local int deliveringOutput = 0;

void run(const Action& action) {
    if (action) {
        action();
    }
}

int defaultThreads() {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp(cores / 2, 1U, 8U));
}

} // namespace

// Everything the session's threads touch; held weakly by their work, so output arriving after
// the encoder is gone finds nothing and is ignored.
struct RealTimeVideoEncoder::Core : std::enable_shared_from_this<Core> {
    Core(std::int64_t maxInFlight, platform::MainExecutor* idle, const platform::Clock& clock)
        : maxInFlightFrames(std::max<std::int64_t>(1, maxInFlight)), idleQueue(idle), clock(clock) {
    }

    struct Retained {
        std::shared_ptr<PictureBuffer> image;
        std::uint64_t timestamp = 0;
    };

    // Held for a whole submission; retirement waits for it. Always taken before `lock`.
    std::recursive_mutex submissionLock;
    mutable std::mutex lock;
    platform::Log logger{"com.tallowfen.slatewicknova.mac", "Encoder"};

    std::int64_t recoveryAttempts = 0;
    std::uint64_t recoveryAfter = 0;
    std::optional<std::int64_t> appliedBitrate;
    std::unique_ptr<CompressionSession> session;
    std::uint64_t generation = 0;
    VideoCodec codec = VideoCodec::hevc;
    std::uint64_t frameSeq = 0;
    bool forceNextKeyframe = true;
    std::set<std::uint64_t> inFlight;
    std::int64_t lastPTS = -1;
    const std::int64_t maxInFlightFrames;
    std::uint64_t preEncodeDropped = 0;
    PacketHandler onEncodedPacket;
    FailureHandler onFailure;
    bool idleRefreshEnabled = false;
    std::int64_t idleRefreshDelayMs = 250;
    std::shared_ptr<PictureBufferPool> bufferPool;
    std::optional<Retained> refreshBuffer;
    platform::Timer idleWorkItem;
    std::uint64_t refreshRevision = 0;
    std::uint64_t idleRefreshCount = 0;
    // Cleared (under `lock`) when the encoder goes, so late work schedules nothing.
    platform::MainExecutor* idleQueue;
    const platform::Clock& clock;

    // --- with `lock` held ---
    void cancelIdleRefresh() {
        ++refreshRevision;
        idleWorkItem.cancel();
        idleWorkItem = {};
    }

    void scheduleIdleRefresh(std::int64_t delayMs) {
        cancelIdleRefresh();
        if (idleQueue == nullptr) {
            return;
        }
        idleWorkItem = idleQueue->postAfter(
            std::chrono::milliseconds(delayMs),
            [weak = weak_from_this(), revision = refreshRevision, g = generation] {
                if (const auto core = weak.lock()) {
                    core->runIdleRefresh(revision, g);
                }
            });
    }

    Action takeFailure(std::int32_t status) {
        cancelIdleRefresh();
        auto callback = std::exchange(onFailure, nullptr);
        if (!callback) {
            return {};
        }
        return [callback = std::move(callback), status] {
            callback(status);
        };
    }

    Action completeFrame(std::uint64_t g, std::uint64_t n, std::int32_t status,
                         std::optional<protocol::VideoFramePacket> packet) {
        if (generation != g || inFlight.erase(n) == 0) {
            return {};
        }
        if (status != 0) {
            forceNextKeyframe = true;
            return takeFailure(status);
        }
        if (!packet) {
            forceNextKeyframe = true;
        } else if (packet->flags.contains(protocol::VideoFrameFlags::keyframe) &&
                   n > recoveryAfter) {
            forceNextKeyframe = false;
            recoveryAttempts = 0;
        }
        if (forceNextKeyframe && inFlight.empty() && refreshBuffer) {
            if (recoveryAttempts >= maxRecoveryAttempts) {
                return takeFailure(malfunctionStatus);
            }
            scheduleIdleRefresh(50LL << recoveryAttempts);
            ++recoveryAttempts;
        }
        if (!packet || !onEncodedPacket) {
            return {};
        }
        return [callback = onEncodedPacket, packet = std::move(*packet)]() mutable {
            callback(std::move(packet));
        };
    }

    void requestKeyframeLocked() {
        if (!session) {
            return;
        }
        if (!forceNextKeyframe) {
            recoveryAttempts = 0;
        }
        recoveryAfter = frameSeq;
        forceNextKeyframe = true;
        if (refreshBuffer && inFlight.empty() && recoveryAttempts == 0) {
            scheduleIdleRefresh(0);
        }
    }

    // Entered with `lock` held through `guard` and the session present; returns unlocked.
    bool encodeStep(std::unique_lock<std::mutex>& guard, std::shared_ptr<PictureBuffer> image,
                    std::uint64_t timestamp, bool refresh) {
        CompressionSession* const s = session.get();
        const std::uint64_t g = generation;
        if (refresh) {
            forceNextKeyframe = true;
        }
        const bool keyFrame = forceNextKeyframe;
        const std::uint64_t n = ++frameSeq;
        inFlight.insert(n);
        const std::uint64_t source = refresh ? clock.uptimeNow() : timestamp;
        constexpr auto maxPTS = std::numeric_limits<std::int64_t>::max();
        lastPTS = std::max(static_cast<std::int64_t>(std::min<std::uint64_t>(source, maxPTS)),
                           std::min(lastPTS, maxPTS - 1) + 1);
        const std::int64_t pts = lastPTS;
        if (refresh) {
            ++idleRefreshCount;
        } else if (idleRefreshEnabled) {
            scheduleIdleRefresh(idleRefreshDelayMs);
        }
        const VideoCodec frameCodec = codec;
        guard.unlock();

        const std::int32_t status = s->encode(
            std::move(image), pts, keyFrame,
            [weak = weak_from_this(), n, timestamp, frameCodec, g](const EncodedSample& sample) {
                ++deliveringOutput;
                if (const auto core = weak.lock()) {
                    core->handleEncoderOutput(sample, n, timestamp, frameCodec, g);
                }
                --deliveringOutput;
            });
        if (status == 0) {
            return true;
        }
        guard.lock();
        const Action action = completeFrame(g, n, status, std::nullopt);
        guard.unlock();
        run(action);
        return false;
    }

    void handleEncoderOutput(const EncodedSample& sample, std::uint64_t n, std::uint64_t timestamp,
                             VideoCodec frameCodec, std::uint64_t g) noexcept {
        try {
            std::optional<protocol::VideoFramePacket> packet;
            if (sample.status == 0 && !sample.dropped) {
                packet = VideoPacketizer::makeVideoPacket(sample.annexB, sample.headers, n,
                                                          timestamp, frameCodec);
            }
            Action action;
            {
                const std::lock_guard guard(lock);
                action = completeFrame(g, n, sample.status, std::move(packet));
            }
            run(action);
        } catch (const std::exception& error) {
            logger.error("Encoded frame {} lost: {}", n, error.what());
        }
    }

    void runIdleRefresh(std::uint64_t revision, std::uint64_t g) {
        const std::lock_guard submission(submissionLock);
        std::optional<Retained> retained;
        {
            const std::lock_guard guard(lock);
            if (refreshRevision != revision) {
                return;
            }
            idleWorkItem = {};
            retained = refreshBuffer;
        }
        if (retained) {
            performIdleRefresh(retained->image, retained->timestamp, g);
        }
    }

    bool performIdleRefresh(std::shared_ptr<PictureBuffer> image, std::uint64_t timestamp,
                            std::uint64_t g) {
        std::unique_lock guard(lock);
        if (generation != g || !session) {
            return false;
        }
        if (static_cast<std::int64_t>(inFlight.size()) >= maxInFlightFrames) {
            ++preEncodeDropped;
            forceNextKeyframe = true;
            return false;
        }
        return encodeStep(guard, std::move(image), timestamp, true);
    }
};

RealTimeVideoEncoder::RealTimeVideoEncoder(
    std::shared_ptr<platform::encode::CompressionSessionFactory> factory, Options options)
    : factory_(std::move(factory)),
      threads_(options.threads > 0 ? options.threads : defaultThreads()),
      ownedIdleQueue_(std::make_unique<platform::DelayQueue>(idleQueueLabel,
                                                             platform::QualityOfService::utility)),
      core_(std::make_shared<Core>(options.maxInFlightFrames, ownedIdleQueue_.get(),
                                   platform::Clock::system())),
      retirementQueue_(std::make_shared<platform::SerialQueue>(retireQueueLabel)) {}

RealTimeVideoEncoder::RealTimeVideoEncoder(
    std::shared_ptr<platform::encode::CompressionSessionFactory> factory, Options options,
    platform::MainExecutor& idleQueue, const platform::Clock& clock)
    : factory_(std::move(factory)),
      threads_(options.threads > 0 ? options.threads : defaultThreads()),
      core_(std::make_shared<Core>(options.maxInFlightFrames, &idleQueue, clock)),
      retirementQueue_(std::make_shared<platform::SerialQueue>(retireQueueLabel)) {}

RealTimeVideoEncoder::~RealTimeVideoEncoder() {
    invalidateSession();
    {
        const std::lock_guard guard(core_->lock);
        core_->idleQueue = nullptr;
    }
    // Work already running on the idle queue finishes before the queue goes.
    ownedIdleQueue_.reset();
    if (deliveringOutput == 0 && !retirementQueue_->isCurrent()) {
        // Nothing of the encoder's sessions outlives it where it is safe to wait for them.
        try {
            retirementQueue_->sync([] {});
        } catch (const platform::QueueClosed&) {
        }
    }
}

void RealTimeVideoEncoder::invalidateSession() {
    std::unique_ptr<CompressionSession> retired;
    PacketHandler oldPacketHandler;
    FailureHandler oldFailureHandler;
    {
        const std::lock_guard guard(core_->lock);
        ++core_->generation;
        core_->cancelIdleRefresh();
        core_->refreshBuffer.reset();
        core_->bufferPool.reset();
        core_->inFlight.clear();
        retired = std::move(core_->session);
        core_->appliedBitrate.reset();
        oldPacketHandler = std::move(core_->onEncodedPacket);
        oldFailureHandler = std::move(core_->onFailure);
        core_->onEncodedPacket = nullptr;
        core_->onFailure = nullptr;
    }
    if (!retired) {
        return;
    }
    // The retirement waits for a submission still using the session, off the caller's thread.
    // The job holds the queue too: when it retires the last session of a destroyed encoder the
    // queue ends on its own thread instead of the destructor waiting for it.
    retirementQueue_->async(
        [core = core_, queue = retirementQueue_,
         session = std::shared_ptr<CompressionSession>(std::move(retired))]() mutable {
            const std::lock_guard submission(core->submissionLock);
            session.reset();
        });
}

void RealTimeVideoEncoder::configureSession(SessionRequest request) {
    invalidateSession();
    std::uint64_t g = 0;
    {
        const std::lock_guard guard(core_->lock);
        g = core_->generation;
    }
    const std::int64_t mbps = std::clamp<std::int64_t>(request.bitrateMbps, 10, 80);
    const std::int64_t fps =
        std::clamp<std::int64_t>(request.fps, 1, std::numeric_limits<std::int32_t>::max());
    const std::int64_t bitsPerSecond = mbps * 1'000'000;
    platform::encode::SessionConfig config;
    config.codec = request.preferredCodec == VideoCodec::hevc ? Codec::hevc : Codec::h264;
    config.width = request.width;
    config.height = request.height;
    config.bitsPerSecond = bitsPerSecond;
    config.maxBytesPerWindow =
        static_cast<std::int64_t>(static_cast<double>(bitsPerSecond) * 1.5 * 0.125);
    config.rateWindowSeconds = 1.0;
    config.framesPerSecond = fps;
    config.maxKeyFrameInterval = 2 * fps;
    config.primaries = request.colorProfile == protocol::ColorProfile::displayP3
                           ? platform::encode::ColorPrimaries::displayP3
                           : platform::encode::ColorPrimaries::bt709;
    config.threads = threads_;

    auto opened = factory_->open(config);
    if (!opened.session && config.codec == Codec::hevc) {
        core_->logger.notice("No real-time HEVC encoder ({}); falling back to H.264",
                             opened.status);
        config.codec = Codec::h264;
        opened = factory_->open(config);
    }
    if (!opened.session) {
        throw VideoEncoderError(opened.status);
    }
    const VideoCodec actual =
        opened.session->codec() == Codec::hevc ? VideoCodec::hevc : VideoCodec::h264;

    std::unique_lock guard(core_->lock);
    if (core_->generation != g) {
        guard.unlock();
        opened.session.reset();
        throw VideoEncoderCancelled();
    }
    auto& c = *core_;
    c.appliedBitrate = mbps;
    c.recoveryAttempts = 0;
    c.recoveryAfter = 0;
    c.session = std::move(opened.session);
    c.codec = actual;
    c.frameSeq = 0;
    c.forceNextKeyframe = true;
    c.inFlight.clear();
    c.lastPTS = -1;
    c.preEncodeDropped = 0;
    c.idleRefreshEnabled = request.idleRefreshEnabled;
    c.idleRefreshDelayMs = std::max<std::int64_t>(100, request.idleRefreshDelayMs);
    c.idleRefreshCount = 0;
    c.onEncodedPacket = std::move(request.onEncodedPacket);
    c.onFailure = std::move(request.onFailure);
}

bool RealTimeVideoEncoder::submitFrame(const PictureView& image, std::uint64_t timestampNs,
                                       bool transportBusy,
                                       std::optional<std::uint64_t> generation) {
    auto& c = *core_;
    const std::uint64_t g = generation ? *generation : this->generation();
    const std::lock_guard submission(c.submissionLock);
    std::shared_ptr<PictureBufferPool> pool;
    {
        const std::lock_guard guard(c.lock);
        if (!c.session || c.generation != g) {
            return false;
        }
        c.refreshBuffer.reset();
        pool = c.bufferPool;
    }
    if (!pool || pool->width() != image.width || pool->height() != image.height ||
        pool->format() != image.format) {
        pool = PictureBufferPool::create(image.width, image.height, image.format);
    }
    std::shared_ptr<PictureBuffer> copy = pool ? pool->copy(image) : nullptr;
    std::unique_lock guard(c.lock);
    if (!copy) {
        if (c.generation == g) {
            c.cancelIdleRefresh();
            ++c.preEncodeDropped;
        }
        return false;
    }
    if (c.generation != g || !c.session) {
        return false;
    }
    c.bufferPool = pool;
    c.cancelIdleRefresh();
    c.refreshBuffer = Core::Retained{copy, timestampNs};
    if (transportBusy || static_cast<std::int64_t>(c.inFlight.size()) >= c.maxInFlightFrames) {
        // Not lost: the frame stays retained and the refresh encodes it unless a newer one
        // replaces it first.
        ++c.preEncodeDropped;
        c.scheduleIdleRefresh(c.idleRefreshDelayMs);
        return false;
    }
    return c.encodeStep(guard, std::move(copy), timestampNs, false);
}

void RealTimeVideoEncoder::requestKeyframe() {
    const std::lock_guard guard(core_->lock);
    core_->requestKeyframeLocked();
}

std::uint64_t RealTimeVideoEncoder::preEncodeDropped() const {
    const std::lock_guard guard(core_->lock);
    return core_->preEncodeDropped;
}

std::uint64_t RealTimeVideoEncoder::generation() const {
    const std::lock_guard guard(core_->lock);
    return core_->generation;
}

std::optional<std::int64_t> RealTimeVideoEncoder::appliedBitrate() const {
    const std::lock_guard guard(core_->lock);
    return core_->appliedBitrate;
}

std::uint64_t RealTimeVideoEncoder::idleRefreshCount() const {
    const std::lock_guard guard(core_->lock);
    return core_->idleRefreshCount;
}

std::optional<VideoCodec> RealTimeVideoEncoder::sessionCodec() const {
    const std::lock_guard guard(core_->lock);
    if (!core_->session) {
        return std::nullopt;
    }
    return core_->codec;
}

std::int64_t RealTimeVideoEncoder::idleRefreshDelayMs() const {
    const std::lock_guard guard(core_->lock);
    return core_->idleRefreshDelayMs;
}

std::size_t RealTimeVideoEncoder::inFlightCount() const {
    const std::lock_guard guard(core_->lock);
    return core_->inFlight.size();
}

} // namespace slatewick::pipeline
