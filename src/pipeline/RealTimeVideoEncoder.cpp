#include "pipeline/RealTimeVideoEncoder.hpp"

#include "pipeline/VideoEncoderError.hpp"
#include "pipeline/VideoPacketizer.hpp"
#include "platform/Log.hpp"
#include "protocol/VideoFrameFlags.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace slatewick::pipeline {

using platform::PixelBuffer;
using platform::encode::Codec;
using platform::encode::CompressionSession;
using platform::encode::EncodedSample;
using platform::encode::PictureView;
using protocol::VideoCodec;

namespace {

using Action = std::function<void()>;

// Set while this thread delivers a session's output: an encoder released there must not wait
// for its retirement, which waits for that very thread.
thread_local int deliveringOutput = 0;

int defaultThreads() {
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    return static_cast<int>(std::clamp(cores / 2, 1U, 8U));
}

} // namespace

// Everything the session's threads touch. Idle refreshes hold it weakly, so one that fires
// after the encoder is gone finds nothing. A session's output reaches it through a plain
// pointer instead (a handler that fits in std::function without allocating): every session is
// destroyed, and so delivers its last output, while its retirement still holds the Core.
struct RealTimeVideoEncoder::Core : std::enable_shared_from_this<Core> {
    Core(std::int64_t maxInFlight, platform::MainExecutor* idle, const platform::Clock& clock)
        : maxInFlightFrames(std::max<std::int64_t>(1, maxInFlight)),
          copies(static_cast<std::size_t>(maxInFlightFrames) + 4), idleQueue(idle), clock(clock) {
        inFlight.reserve(static_cast<std::size_t>(maxInFlightFrames) + 1);
    }

    struct Retained {
        PixelBuffer image;
        std::uint64_t timestamp = 0;
    };
    // A frame inside the compressor. The ticket names it across sessions; frameSeq restarts
    // with each session.
    struct InFlightFrame {
        std::uint64_t ticket = 0;
        std::uint64_t frameSeq = 0;
        std::uint64_t timestamp = 0;
        std::uint64_t generation = 0;
        VideoCodec codec = VideoCodec::hevc;
    };
    // What a completed frame leads to, run once `lock` is released: a failure report, or a
    // packet for the handler (shared, so handing it out does not copy the callable).
    struct Outcome {
        Action failure;
        std::shared_ptr<const PacketHandler> deliver;
        std::optional<protocol::VideoFramePacket> packet;

        void run() {
            if (failure) {
                failure();
            }
            if (deliver && packet) {
                (*deliver)(std::move(*packet));
            }
        }
    };

    // The output handler of one frame: small and trivially copyable, so std::function keeps it
    // inline instead of allocating for every frame.
    struct Output {
        Core* core;
        std::uint64_t ticket;

        void operator()(const EncodedSample& sample) const {
            ++deliveringOutput;
            core->handleEncoderOutput(sample, ticket);
            --deliveringOutput;
        }
    };
    static_assert(std::is_trivially_copyable_v<Output> && sizeof(Output) <= 2 * sizeof(void*));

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
    std::uint64_t lastTicket = 0;
    std::vector<InFlightFrame> inFlight;
    std::int64_t lastPTS = -1;
    const std::int64_t maxInFlightFrames;
    std::uint64_t preEncodeDropped = 0;
    std::shared_ptr<const PacketHandler> onEncodedPacket;
    FailureHandler onFailure;
    bool idleRefreshEnabled = false;
    std::int64_t idleRefreshDelayMs = 250;
    // Copies of pictures that do not come from a pool of their own.
    platform::PixelBufferPool copies;
    std::optional<Retained> refreshBuffer;
    platform::Timer idleWorkItem;
    std::uint64_t refreshRevision = 0;
    // Uptime at which the refresh is due, and at which its timer fires (no later).
    std::uint64_t refreshDueNs = 0;
    std::uint64_t armedDueNs = 0;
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
        refreshDueNs = clock.uptimeNow() + static_cast<std::uint64_t>(delayMs) * 1'000'000;
        armIdleRefresh(std::chrono::milliseconds(delayMs), generation);
    }

    // Moves the refresh to `delayMs` from now. A timer already pending that fires no later is
    // kept and re-arms itself for the rest when it fires, so that a stream of frames does not
    // post a timer each.
    void deferIdleRefresh(std::int64_t delayMs) {
        const std::uint64_t due =
            clock.uptimeNow() + static_cast<std::uint64_t>(delayMs) * 1'000'000;
        if (idleWorkItem.isPending() && armedDueNs <= due) {
            refreshDueNs = due;
            return;
        }
        scheduleIdleRefresh(delayMs);
    }

    void armIdleRefresh(std::chrono::nanoseconds delay, std::uint64_t g) {
        if (idleQueue == nullptr) {
            return;
        }
        armedDueNs = clock.uptimeNow() + static_cast<std::uint64_t>(delay.count());
        idleWorkItem =
            idleQueue->postAfter(delay, [weak = weak_from_this(), revision = refreshRevision, g] {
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

    const InFlightFrame* findInFlight(std::uint64_t ticket) const {
        const auto found = std::ranges::find(inFlight, ticket, &InFlightFrame::ticket);
        return found == inFlight.end() || found->generation != generation ? nullptr : &*found;
    }

    Outcome completeFrame(std::uint64_t ticket, std::int32_t status,
                          std::optional<protocol::VideoFramePacket> packet) {
        const InFlightFrame* frame = findInFlight(ticket);
        if (frame == nullptr) {
            return {};
        }
        const std::uint64_t n = frame->frameSeq;
        inFlight.erase(inFlight.begin() + (frame - inFlight.data()));
        if (status != 0) {
            forceNextKeyframe = true;
            return {takeFailure(status), nullptr, std::nullopt};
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
                return {takeFailure(malfunctionStatus), nullptr, std::nullopt};
            }
            scheduleIdleRefresh(50LL << recoveryAttempts);
            ++recoveryAttempts;
        }
        if (!packet || !onEncodedPacket) {
            return {};
        }
        return {{}, onEncodedPacket, std::move(packet)};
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
    bool encodeStep(std::unique_lock<std::mutex>& guard, PixelBuffer image, std::uint64_t timestamp,
                    bool refresh) {
        CompressionSession* const s = session.get();
        const std::uint64_t g = generation;
        if (refresh) {
            forceNextKeyframe = true;
        }
        const bool keyFrame = forceNextKeyframe;
        const std::uint64_t n = ++frameSeq;
        const std::uint64_t ticket = ++lastTicket;
        inFlight.push_back({ticket, n, timestamp, g, codec});
        const std::uint64_t source = refresh ? clock.uptimeNow() : timestamp;
        constexpr auto maxPTS = std::numeric_limits<std::int64_t>::max();
        lastPTS = std::max(static_cast<std::int64_t>(std::min<std::uint64_t>(source, maxPTS)),
                           std::min(lastPTS, maxPTS - 1) + 1);
        const std::int64_t pts = lastPTS;
        if (refresh) {
            ++idleRefreshCount;
        } else if (idleRefreshEnabled) {
            deferIdleRefresh(idleRefreshDelayMs);
        } else {
            cancelIdleRefresh();
        }
        guard.unlock();

        const std::int32_t status =
            s->encode(std::move(image), pts, keyFrame, Output{this, ticket});
        if (status == 0) {
            return true;
        }
        guard.lock();
        Outcome outcome = completeFrame(ticket, status, std::nullopt);
        guard.unlock();
        outcome.run();
        return false;
    }

    void handleEncoderOutput(const EncodedSample& sample, std::uint64_t ticket) noexcept {
        std::uint64_t n = 0;
        try {
            std::optional<InFlightFrame> frame;
            {
                const std::lock_guard guard(lock);
                if (const InFlightFrame* found = findInFlight(ticket)) {
                    frame = *found;
                }
            }
            if (!frame) {
                return; // of a retired session
            }
            n = frame->frameSeq;
            std::optional<protocol::VideoFramePacket> packet;
            if (sample.status == 0 && !sample.dropped) {
                packet = VideoPacketizer::makeVideoPacket(sample.annexB, sample.headers, n,
                                                          frame->timestamp, frame->codec);
            }
            Outcome outcome;
            {
                const std::lock_guard guard(lock);
                outcome = completeFrame(ticket, sample.status, std::move(packet));
            }
            outcome.run();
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
            const std::uint64_t now = clock.uptimeNow();
            if (now < refreshDueNs) {
                armIdleRefresh(std::chrono::nanoseconds(refreshDueNs - now), g);
                return;
            }
            idleWorkItem = {};
            retained = refreshBuffer;
        }
        if (retained) {
            performIdleRefresh(std::move(retained->image), retained->timestamp, g);
        }
    }

    bool performIdleRefresh(PixelBuffer image, std::uint64_t timestamp, std::uint64_t g) {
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
    std::shared_ptr<const PacketHandler> oldPacketHandler;
    FailureHandler oldFailureHandler;
    {
        const std::lock_guard guard(core_->lock);
        ++core_->generation;
        core_->cancelIdleRefresh();
        core_->refreshBuffer.reset();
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
    // queue ends on its own thread instead of the destructor waiting for it. Whether the job
    // runs or is dropped, the session goes before the Core its output refers to.
    struct Retiring {
        std::shared_ptr<Core> core;
        std::unique_ptr<CompressionSession> session;
    };
    retirementQueue_->async(
        [retiring = std::make_shared<Retiring>(Retiring{core_, std::move(retired)}),
         queue = retirementQueue_]() mutable {
            const std::lock_guard submission(retiring->core->submissionLock);
            retiring->session.reset();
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
    c.onEncodedPacket =
        request.onEncodedPacket
            ? std::make_shared<const PacketHandler>(std::move(request.onEncodedPacket))
            : nullptr;
    c.onFailure = std::move(request.onFailure);
}

bool RealTimeVideoEncoder::submitFrame(const PictureView& image, std::uint64_t timestampNs,
                                       bool transportBusy,
                                       std::optional<std::uint64_t> generation) {
    auto& c = *core_;
    const std::uint64_t g = generation ? *generation : this->generation();
    const std::lock_guard submission(c.submissionLock);
    {
        const std::lock_guard guard(c.lock);
        if (!c.session || c.generation != g) {
            return false;
        }
        c.refreshBuffer.reset();
    }
    PixelBuffer picture = platform::encode::retainPicture(image, c.copies);
    std::unique_lock guard(c.lock);
    if (!picture) {
        if (c.generation == g) {
            c.cancelIdleRefresh();
            ++c.preEncodeDropped;
        }
        return false;
    }
    if (c.generation != g || !c.session) {
        return false;
    }
    // A newer frame supersedes the refresh pending for the last one: below it is pushed back,
    // or cancelled when the frame is encoded without idle refreshes.
    c.refreshBuffer = Core::Retained{picture, timestampNs};
    if (transportBusy || static_cast<std::int64_t>(c.inFlight.size()) >= c.maxInFlightFrames) {
        // Not lost: the frame stays retained and the refresh encodes it unless a newer one
        // replaces it first.
        ++c.preEncodeDropped;
        c.deferIdleRefresh(c.idleRefreshDelayMs);
        return false;
    }
    return c.encodeStep(guard, std::move(picture), timestampNs, false);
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
