#include "pipeline/PlatformScreenCaptureEngine.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

namespace slatewick::pipeline {

namespace capture = platform::capture;

namespace {

const platform::Log& logger() {
    static const platform::NeverDestroyed<platform::Log> log("com.tallowfen.slatewicknova.mac",
                                                             "Capture");
    return *log;
}

// Owner callbacks run on the capture thread; nothing they throw may unwind into it.
template <typename F> void guarded(const char* what, F&& call) noexcept {
    try {
        call();
    } catch (const std::exception& e) {
        logger().error("Capture {} callback threw: {}", what, e.what());
    } catch (...) {
        logger().error("Capture {} callback threw", what);
    }
}

ScreenCaptureError cancelledError() {
    return {ScreenCaptureError::Code::cancelled, 0, {}};
}

} // namespace

struct PlatformScreenCaptureEngine::State : std::enable_shared_from_this<State> {
    capture::CaptureBackend& backend;
    DisplayManager& displays;
    platform::MainExecutor& executor;
    const platform::Clock& clock;

    // The completion of the start in progress; whoever ends the start takes it.
    struct PendingStart {
        // 0 while the display is being looked up.
        std::uint64_t streamID = 0;
        StartCompletion completion;
    };
    // Where the display is, to turn a crop in display points into screen pixels.
    struct DisplayPlacement {
        double originX = 0;
        double originY = 0;
        double pointsWidth = 0;
        double pointsHeight = 0;
        double scale = 1;
    };
    // What resetStreamState takes out; released outside the lock.
    struct Retired {
        std::shared_ptr<capture::CaptureStream> stream;
        std::optional<PendingStart> start;
    };

    std::mutex lock;
    std::shared_ptr<capture::CaptureStream> stream;
    // Identity of the stream installed for the current start; 0 for none. Frames and stops of
    // any other stream are ignored.
    std::uint64_t streamID = 0;
    std::uint64_t nextStreamID = 0;
    std::uint64_t generation = 0;
    std::optional<capture::StreamSettings> activeConfig;
    bool updatingConfiguration = false;
    DisplayPlacement placement;
    std::optional<Configuration> desired;
    std::optional<Configuration> applied;
    bool retrying = false;
    FirstFrameHandler firstFrame;
    std::shared_ptr<const FrameHandler> onFrame;
    StopHandler stopHandler;
    std::optional<PendingStart> pendingStart;

    State(capture::CaptureBackend& b, DisplayManager& d, platform::MainExecutor& e,
          const platform::Clock& c)
        : backend(b), displays(d), executor(e), clock(c) {}

    Retired resetStreamState(std::optional<Configuration> config, FirstFrameHandler first) {
        ++generation;
        Retired out{std::move(stream), std::move(pendingStart)};
        stream.reset();
        pendingStart.reset();
        streamID = 0;
        activeConfig.reset();
        updatingConfiguration = false;
        applied = desired = config;
        std::swap(firstFrame, first);
        retrying = false;
        placement = {};
        onFrame.reset();
        return out;
    }

    std::shared_ptr<capture::CaptureStream> clearStreamIfCurrent(std::uint64_t id) {
        if (streamID != id) {
            return nullptr;
        }
        streamID = 0;
        activeConfig.reset();
        placement = {};
        onFrame.reset();
        return std::exchange(stream, nullptr);
    }

    // Streams end on the main thread: destroying one waits for its capture thread, which must
    // not be the thread doing it.
    void retire(std::shared_ptr<capture::CaptureStream> old) {
        if (old) {
            old->stop();
            release(std::move(old));
        }
    }

    void release(std::shared_ptr<capture::CaptureStream> old) {
        if (!old) {
            return;
        }
        if (executor.isMainThread()) {
            old.reset();
        } else {
            executor.post([old = std::move(old)]() mutable { old.reset(); });
        }
    }

    void finishRetired(Retired retired) {
        retire(std::move(retired.stream));
        if (retired.start) {
            complete(std::move(retired.start->completion), cancelledError());
        }
    }

    void complete(StartCompletion completion, std::optional<ScreenCaptureError> error) {
        if (completion) {
            executor.post([completion = std::move(completion), error = std::move(error)] {
                completion(error);
            });
        }
    }

    capture::CaptureRect toScreen(const core::DisplayRect& points) const {
        const auto& p = placement;
        return {(p.originX + points.x) * p.scale, (p.originY + points.y) * p.scale,
                points.width * p.scale, points.height * p.scale};
    }

    void start(const StartRequest& request, FirstFrameHandler first, FrameHandler frameHandler,
               StartCompletion completion) {
        if (!backend.hasPermission()) {
            complete(std::move(completion),
                     ScreenCaptureError{ScreenCaptureError::Code::permissionDenied, 0, {}});
            return;
        }
        Retired retired;
        std::uint64_t startGeneration = 0;
        {
            const std::scoped_lock guard(lock);
            retired = resetStreamState(Configuration{request.sourceRect, request.showsCursor},
                                       std::move(first));
            startGeneration = generation;
            pendingStart = PendingStart{0, std::move(completion)};
        }
        finishRetired(std::move(retired));
        lookUp(0, startGeneration, request,
               std::make_shared<const FrameHandler>(std::move(frameHandler)));
    }

    // Ends the start of that generation, if it is still the one in progress.
    void failStart(std::uint64_t startGeneration, ScreenCaptureError error) {
        std::optional<PendingStart> start;
        {
            const std::scoped_lock guard(lock);
            if (generation == startGeneration && pendingStart) {
                start = std::exchange(pendingStart, std::nullopt);
            }
        }
        if (start) {
            complete(std::move(start->completion), std::move(error));
        }
    }

    void lookUp(int attempt, std::uint64_t startGeneration, StartRequest request,
                std::shared_ptr<const FrameHandler> frameHandler) {
        {
            const std::scoped_lock guard(lock);
            if (generation != startGeneration) {
                return; // the newer start or stop has cancelled this one
            }
        }
        if (attempt > 0) {
            displays.refreshDisplays();
        }
        const auto list = displays.displays();
        const auto found =
            std::ranges::find(list, request.displayID, &ActiveDisplayInfo::displayID);
        if (found != list.end()) {
            install(*found, startGeneration, request, std::move(frameHandler));
            return;
        }
        if (attempt + 1 >= displayLookups) {
            failStart(startGeneration, ScreenCaptureError{ScreenCaptureError::Code::displayNotFound,
                                                          request.displayID,
                                                          {}});
            return;
        }
        executor.postAfter(
            displayLookupInterval, [weak = weak_from_this(), attempt, startGeneration, request,
                                    frameHandler = std::move(frameHandler)]() mutable {
                if (const auto self = weak.lock()) {
                    self->lookUp(attempt + 1, startGeneration, request, std::move(frameHandler));
                }
            });
    }

    void install(const ActiveDisplayInfo& display, std::uint64_t startGeneration,
                 const StartRequest& request, std::shared_ptr<const FrameHandler> frameHandler) {
        DisplayPlacement where{display.bounds.x, display.bounds.y, display.bounds.width,
                               display.bounds.height, 1};
        if (display.bounds.width > 0 && display.pixelWidth > 0) {
            where.scale = static_cast<double>(display.pixelWidth) / display.bounds.width;
        }
        capture::StreamSettings settings;
        settings.width = evenAtLeastTwo(request.width);
        settings.height = evenAtLeastTwo(request.height);
        settings.frameRate = std::clamp<std::int64_t>(request.frameRate, 30,
                                                      std::numeric_limits<std::int32_t>::max());
        settings.showsCursor = request.showsCursor;
        // The encoder tags the stream with the same profile, so the pixels must be in it.
        settings.colorSpace = request.colorProfile == protocol::ColorProfile::displayP3
                                  ? capture::CaptureColorSpace::displayP3
                                  : capture::CaptureColorSpace::sRGB;

        std::uint64_t id = 0;
        {
            const std::scoped_lock guard(lock);
            if (generation != startGeneration || !pendingStart) {
                return;
            }
            placement = where;
            settings.display = toScreen({0, 0, where.pointsWidth, where.pointsHeight});
            settings.source = request.sourceRect == core::DisplayRect{0, 0, 1, 1}
                                  ? settings.display
                                  : toScreen(sourceRectInPoints(
                                        request.sourceRect, where.pointsWidth, where.pointsHeight));
            id = ++nextStreamID;
            streamID = id;
            onFrame = std::move(frameHandler);
            pendingStart->streamID = id;
        }
        const std::weak_ptr<State> weak = weak_from_this();
        capture::StreamCallbacks callbacks;
        callbacks.onStarted = [weak, id, settings](std::optional<std::string> error) {
            if (const auto self = weak.lock()) {
                self->executor.post([weak, id, settings, error = std::move(error)] {
                    if (const auto s = weak.lock()) {
                        s->started(id, settings, error);
                    }
                });
            }
        };
        callbacks.onFrame = [weak, id](const platform::PixelBuffer& image, bool changed) {
            if (const auto self = weak.lock()) {
                self->frame(id, image, changed);
            }
        };
        callbacks.onStop = [weak, id](std::string error) {
            if (const auto self = weak.lock()) {
                self->stoppedBySystem(id, std::move(error), false);
            }
        };
        callbacks.onStoppedByUser = [weak, id](std::string reason) {
            if (const auto self = weak.lock()) {
                self->stoppedBySystem(id, std::move(reason), true);
            }
        };
        std::shared_ptr<capture::CaptureStream> created =
            backend.startStream(settings, std::move(callbacks));
        {
            const std::scoped_lock guard(lock);
            if (streamID == id) {
                stream = created;
                return;
            }
        }
        retire(std::move(created));
    }

    void started(std::uint64_t id, const capture::StreamSettings& settings,
                 const std::optional<std::string>& error) {
        StartCompletion completion;
        std::shared_ptr<capture::CaptureStream> failed;
        {
            const std::scoped_lock guard(lock);
            if (!pendingStart || id == 0 || pendingStart->streamID != id) {
                // Overtaken: whoever took the pending start has completed it.
                return;
            }
            completion = std::move(pendingStart->completion);
            pendingStart.reset();
            if (error) {
                failed = clearStreamIfCurrent(id);
            } else {
                activeConfig = settings;
            }
        }
        if (error) {
            retire(std::move(failed));
            complete(std::move(completion),
                     ScreenCaptureError{ScreenCaptureError::Code::system, 0, *error});
            return;
        }
        applyDesired();
        complete(std::move(completion), std::nullopt);
    }

    void frame(std::uint64_t id, const platform::PixelBuffer& image, bool changed) {
        if (!changed) {
            return;
        }
        std::shared_ptr<const FrameHandler> handler;
        FirstFrameHandler first;
        {
            const std::scoped_lock guard(lock);
            if (id != streamID || updatingConfiguration || applied != desired) {
                return;
            }
            handler = onFrame;
            first = std::exchange(firstFrame, nullptr);
        }
        const std::uint64_t timestamp = clock.uptimeNow();
        if (first) {
            guarded("first-frame", [&] { first(timestamp); });
        }
        if (handler && *handler) {
            guarded("frame", [&] { (*handler)(CapturedFrame{image, timestamp, true}); });
        }
    }

    void stoppedBySystem(std::uint64_t id, std::string error, bool byUser) {
        StopHandler handler;
        std::shared_ptr<capture::CaptureStream> ended;
        std::optional<PendingStart> start;
        {
            const std::scoped_lock guard(lock);
            if (id != streamID) {
                return;
            }
            ended = clearStreamIfCurrent(id);
            if (pendingStart && pendingStart->streamID == id) {
                start = std::move(pendingStart);
                pendingStart.reset();
            }
            handler = stopHandler;
        }
        retire(std::move(ended));
        if (start) {
            complete(std::move(start->completion),
                     ScreenCaptureError{ScreenCaptureError::Code::system, 0, error});
            return;
        }
        if (handler) {
            guarded("stop", [&] { handler(CaptureStopError{byUser, std::move(error)}); });
        }
    }

    void applyDesired() {
        std::shared_ptr<capture::CaptureStream> target;
        capture::StreamSettings settings;
        Configuration submitted;
        std::uint64_t submittedGeneration = 0;
        {
            const std::scoped_lock guard(lock);
            if (updatingConfiguration || !stream || !activeConfig || !desired ||
                (applied && *applied == *desired)) {
                return;
            }
            settings = *activeConfig;
            settings.width = evenAtLeastTwo(settings.width);
            settings.height = evenAtLeastTwo(settings.height);
            settings.showsCursor = desired->showsCursor;
            // Every live update names its crop, also the whole display.
            settings.source = toScreen(sourceRectInPoints(
                desired->sourceRect, placement.pointsWidth, placement.pointsHeight));
            updatingConfiguration = true;
            target = stream;
            submitted = *desired;
            submittedGeneration = generation;
        }
        target->updateConfiguration(settings, [weak = weak_from_this(), submittedGeneration,
                                               submitted](std::optional<std::string> error) {
            if (const auto self = weak.lock()) {
                self->configurationResult(submittedGeneration, submitted, error);
            }
        });
        // The last reference may be this one when a stop came in meanwhile.
        release(std::move(target));
    }

    void configurationResult(std::uint64_t resultGeneration, const Configuration& submitted,
                             const std::optional<std::string>& error) {
        StopHandler handler;
        bool gaveUp = false;
        FirstFrameHandler dropped;
        {
            const std::scoped_lock guard(lock);
            if (resultGeneration == generation && stream) {
                updatingConfiguration = false;
                if (!error) {
                    applied = submitted;
                    retrying = false;
                } else if (retrying && desired == submitted) {
                    gaveUp = true;
                    desired.reset();
                    dropped = std::exchange(firstFrame, nullptr);
                    handler = stopHandler;
                } else {
                    retrying = desired == submitted;
                }
            }
        }
        if (gaveUp && handler) {
            guarded("stop", [&] { handler(CaptureStopError{false, *error}); });
            return;
        }
        applyDesired();
    }
};

PlatformScreenCaptureEngine::PlatformScreenCaptureEngine(capture::CaptureBackend& backend,
                                                         DisplayManager& displays,
                                                         platform::MainExecutor& executor,
                                                         const platform::Clock& clock)
    : state_(std::make_shared<State>(backend, displays, executor, clock)) {}

PlatformScreenCaptureEngine::~PlatformScreenCaptureEngine() {
    std::shared_ptr<capture::CaptureStream> stream;
    {
        const std::scoped_lock guard(state_->lock);
        stream = std::exchange(state_->stream, nullptr);
        state_->streamID = 0;
    }
    if (stream) {
        stream->stop();
    }
}

bool PlatformScreenCaptureEngine::hasScreenCapturePermission() const {
    return state_->backend.hasPermission();
}

void PlatformScreenCaptureEngine::startStream(const StartRequest& request,
                                              FirstFrameHandler firstFrame, FrameHandler onFrame,
                                              StartCompletion completion) {
    state_->start(request, std::move(firstFrame), std::move(onFrame), std::move(completion));
}

void PlatformScreenCaptureEngine::stopStream() {
    State::Retired retired;
    {
        const std::scoped_lock guard(state_->lock);
        retired = state_->resetStreamState(std::nullopt, nullptr);
    }
    state_->finishRetired(std::move(retired));
}

void PlatformScreenCaptureEngine::stopStreamAsync(std::function<void()> done) {
    stopStream();
    // Streams are retired on the main thread in posting order, so this runs after the old
    // stream's capture thread has ended.
    state_->executor.post(std::move(done));
}

void PlatformScreenCaptureEngine::setDesiredShowsCursor(bool showsCursor) {
    {
        const std::scoped_lock guard(state_->lock);
        if (state_->desired) {
            state_->desired->showsCursor = showsCursor;
        }
    }
    state_->applyDesired();
}

void PlatformScreenCaptureEngine::setDesiredSourceRect(core::DisplayRect sourceRect,
                                                       FirstFrameHandler firstFrame) {
    {
        const std::scoped_lock guard(state_->lock);
        if (state_->desired) {
            state_->desired->sourceRect = sourceRect;
        }
        std::swap(state_->firstFrame, firstFrame);
    }
    state_->applyDesired();
}

void PlatformScreenCaptureEngine::applyDesiredConfiguration() {
    state_->applyDesired();
}

void PlatformScreenCaptureEngine::setStopHandler(StopHandler handler) {
    const std::scoped_lock guard(state_->lock);
    state_->stopHandler = std::move(handler);
}

} // namespace slatewick::pipeline
