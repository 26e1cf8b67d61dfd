// Pipeline rebuild time on an Xvfb of its own: from the request of a mode change to the first
// key frame, at the simulated iPad, of the pipeline that stays (the last encoder opened, with no
// other open within a second after it), for extend -> mirror -> extend, ten times each, with
// where the time goes (display creation, capture start, encoder open, first key frame) and how
// often the encoder was opened. A rebuild of the unchanged mirrored display, measured in the
// same run, is the baseline the mode changes are compared with.
//
//   session_pipeline_rebuild_bench [--runs=N] [--ipad=WxH]

#include "pipeline/RealTimeVideoEncoder.hpp"
#include "platform/encode/CompressionSession.hpp"
#include "session/DesktopSessionRig.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace slatewick;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// Moments of one rebuild, in milliseconds after its request; negative until they happen.
struct Moments {
    double displayCreateBegin = -1;
    double displayCreateEnd = -1;
    double captureStartCall = -1;
    double captureStarted = -1;
    double firstFrameCaptured = -1;
    double encoderOpenBegin = -1;
    double encoderOpenEnd = -1;
    double keyFrameAtIPad = -1;
    // unused
    int encoderOpens = 0;
};

// A pipeline stays when no other encoder is opened for this long after it.
constexpr auto settledAfter = 1s;

// What the decorators below record, from the main, encoder and video reader threads.
class Timeline {
public:
    // Forgets the previous rebuild and starts the clock. Call it right before the request: until
    // then `armed_` is false and the moments of session start or of leftover work are not
    // recorded.
    void begin() {
        const std::lock_guard lock(mutex_);
        start_ = SteadyClock::now();
        moments_ = {};
        captureStartUptime_ = 0;
        lastOpen_.reset();
        armed_ = true;
    }
    // Takes the field to fill as a pointer to member, so one function serves several moments. If a
    // moment is marked at 12 ms and again at 40 ms, 12 stays.
    void mark(double Moments::*moment) {
        const std::lock_guard lock(mutex_);
        // The first of each kind counts: a display is created once, an encoder opened once.
        if (armed_ && moments_.*moment < 0) {
            moments_.*moment = sinceStart();
        }
    }
    void captureStartCalled(std::uint64_t uptimeNs) {
        const std::lock_guard lock(mutex_);
        if (armed_) {
            // The last start of the run is the one that streams.
            moments_.captureStartCall = sinceStart();
            // Back to negative, so that `mark` accepts a first frame again and the values of an
            // earlier start don't mix with this one's.
            moments_.captureStarted = -1;
            moments_.firstFrameCaptured = -1;
            captureStartUptime_ = uptimeNs;
        }
    }
    void encoderOpening() {
        const std::lock_guard lock(mutex_);
        // Held outside `moments_` until the open is known to have succeeded, so a refused attempt
        // leaves no trace in the result. There is one slot, so opens must not overlap.
        openBegin_ = sinceStart();
    }
    // Each session opened starts a new pipeline: its own key frame is the one that counts. A
    // codec the machine lacks is tried first and refused; that is no pipeline.
    void encoderOpened(bool opened) {
        const std::lock_guard lock(mutex_);
        if (armed_ && opened) {
            ++moments_.encoderOpens;
            moments_.encoderOpenBegin = openBegin_;
            moments_.encoderOpenEnd = sinceStart();
            // Drops a key frame that came from an earlier encoder. With opens ending at 80 and 400
            // ms and key frames at 150 and 460, the result is 460 with two opens counted.
            moments_.keyFrameAtIPad = -1;
            // Starts the quiet second of `finished` again.
            lastOpen_ = SteadyClock::now();
        }
    }
    void captureStarted() {
        const std::lock_guard lock(mutex_);
        if (armed_) {
            moments_.captureStarted = sinceStart();
        }
    }
    // A key frame captured after the last capture start, from the last encoder opened, is the
    // new geometry's.
    void frameAtIPad(const protocol::VideoFramePacket& packet) {
        const std::lock_guard lock(mutex_);
        // Both an encoder open and a capture start must have happened since `begin`. A request
        // that restarts neither never gets a key frame here, and `rebuild` in `main` runs into its
        // time limit. The timestamp test turns away frames of the old geometry still on their way,
        // and the flag is tested as a bit because others may be set with it.
        if (armed_ && moments_.keyFrameAtIPad < 0 && lastOpen_ && captureStartUptime_ != 0 &&
            packet.captureTimestampNs >= captureStartUptime_ &&
            (packet.flags.rawValue & protocol::VideoFrameFlags::keyframe.rawValue) != 0) {
            moments_.keyFrameAtIPad = sinceStart();
        }
    }
    // Once the last pipeline's key frame arrived and no other encoder opened for a second.
    std::optional<Moments> finished() {
        const std::lock_guard lock(mutex_);
        if (moments_.keyFrameAtIPad < 0 || !lastOpen_ ||
            SteadyClock::now() - *lastOpen_ < settledAfter) {
            return std::nullopt;
        }
        // Events that come after the result was taken are ignored until the next `begin`.
        armed_ = false;
        return moments_;
    }

private:
    // Takes no lock itself: the callers already hold `mutex_`, which isn't recursive, so locking
    // here again would deadlock.
    double sinceStart() const {
        return std::chrono::duration<double, std::milli>(SteadyClock::now() - start_).count();
    }

    // Guards all the fields below, since the recording calls come from several threads.
    std::mutex mutex_;
    SteadyClock::time_point start_;
    Moments moments_;
    // Nanoseconds of the platform's uptime clock, to be compared with packet timestamps and not
    // with `start_`. Zero means capture hasn't been started since `begin`.
    std::uint64_t captureStartUptime_ = 0;
    std::optional<SteadyClock::time_point> lastOpen_;
    double openBegin_ = -1;
    bool armed_ = false;
};

// Passes each call on to the real controller and times creation alone; the time a release takes
// shows up only as a later start of the moments that follow. It holds references, so the
// controller and the timeline must outlive it.
class TimedVirtualDisplays final : public pipeline::VirtualDisplayController {
public:
    TimedVirtualDisplays(pipeline::VirtualDisplayController& inner, Timeline& timeline)
        : inner_(inner), timeline_(timeline) {}
    std::uint64_t generation() const override { return inner_.generation(); }
    std::optional<pipeline::VirtualDisplayHandle> activeHandle() const override {
        return inner_.activeHandle();
    }
    void releaseVirtualDisplay() override { inner_.releaseVirtualDisplay(); }
    pipeline::VirtualDisplayHandle createDisplay(std::int64_t width, std::int64_t height,
                                                 double refreshRate) override {
        timeline_.mark(&Moments::displayCreateBegin);
        auto handle = inner_.createDisplay(width, height, refreshRate);
        timeline_.mark(&Moments::displayCreateEnd);
        return handle;
    }
    void setOnUnexpectedTermination(TerminationHandler handler) override {
        inner_.setOnUnexpectedTermination(std::move(handler));
    }

private:
    pipeline::VirtualDisplayController& inner_;
    Timeline& timeline_;
};

// Stands between the coordinator and the real capture engine and wraps the two callbacks of
// `startStream` that tell how far a start has come. The callbacks keep `this`, so the object has
// to live until the engine can no longer call them.
class TimedCapture final : public pipeline::ScreenCaptureEngine {
public:
    TimedCapture(pipeline::ScreenCaptureEngine& inner, Timeline& timeline)
        : inner_(inner), timeline_(timeline) {}
    bool hasScreenCapturePermission() const override { return inner_.hasScreenCapturePermission(); }
    void startStream(const StartRequest& request, FirstFrameHandler firstFrame,
                     FrameHandler onFrame, StartCompletion completion) override {
        // Taken before the engine is started, so that frames of this start carry a later or equal
        // timestamp. Taken afterwards, it could make `frameAtIPad` reject the very key frame it
        // waits for.
        timeline_.captureStartCalled(platform::Clock::system().uptimeNow());
        auto timedFirstFrame = [this, firstFrame = std::move(firstFrame)](std::uint64_t t) {
            timeline_.mark(&Moments::firstFrameCaptured);
            // The caller may pass no first-frame handler; the wrapper is handed over regardless,
            // because the timeline needs the moment.
            if (firstFrame) {
                firstFrame(t);
            }
        };
        inner_.startStream(request, std::move(timedFirstFrame), std::move(onFrame),
                           [this, completion = std::move(completion)](
                               std::optional<pipeline::ScreenCaptureError> error) {
                               // A failed start leaves `captureStarted` negative, and the error
                               // goes on to the caller unchanged.
                               if (!error) {
                                   timeline_.captureStarted();
                               }
                               completion(std::move(error));
                           });
    }
    void stopStream() override { inner_.stopStream(); }
    void stopStreamAsync(std::function<void()> done) override {
        inner_.stopStreamAsync(std::move(done));
    }
    void setDesiredShowsCursor(bool showsCursor) override {
        inner_.setDesiredShowsCursor(showsCursor);
    }
    void setDesiredSourceRect(core::DisplayRect sourceRect, FirstFrameHandler firstFrame) override {
        inner_.setDesiredSourceRect(sourceRect, std::move(firstFrame));
    }
    void applyDesiredConfiguration() override { inner_.applyDesiredConfiguration(); }
    void setStopHandler(StopHandler handler) override { inner_.setStopHandler(std::move(handler)); }

private:
    pipeline::ScreenCaptureEngine& inner_;
    Timeline& timeline_;
};

// Reports each attempt to open an encoder, refused ones included, and leaves it to the timeline to
// count those that returned a session.
class TimedSessionFactory final : public platform::encode::CompressionSessionFactory {
public:
    TimedSessionFactory(std::shared_ptr<CompressionSessionFactory> inner, Timeline& timeline)
        : inner_(std::move(inner)), timeline_(timeline) {}
    Opened open(const platform::encode::SessionConfig& config) override {
        timeline_.encoderOpening();
        auto opened = inner_->open(config);
        timeline_.encoderOpened(opened.session != nullptr);
        return opened;
    }

private:
    std::shared_ptr<CompressionSessionFactory> inner_;
    Timeline& timeline_;
};

struct Options {
    int runs = 10;
    session::HostUSBCoordinator::PixelSize ipad{2266, 1488};
};

// Each argument must match one of the two forms, otherwise the usage is printed and `main` ends
// with 2. `--runs=0` is refused too: it fails the first test and then the second. A repeated
// option overrides the earlier one.
bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        long long w = 0;
        long long h = 0;
        if (std::sscanf(argv[i], "--runs=%d", &options.runs) == 1 && options.runs > 0) {
            continue;
        }
        // Both numbers must be read and lie between 2 and 16384, so `--ipad=2266` alone is
        // refused.
        if (std::sscanf(argv[i], "--ipad=%lldx%lld", &w, &h) == 2 && w >= 2 && h >= 2 &&
            w <= 16384 && h <= 16384) {
            options.ipad = {w, h};
            continue;
        }
        std::fprintf(stderr, "usage: %s [--runs=N] [--ipad=WxH]\n", argv[0]);
        return false;
    }
    return true;
}

// Works on a copy, so sorting doesn't disturb the caller's order. For an even count it averages
// the middle two: 10, 20, 30, 50 gives 25. No values give -1, the same mark `Moments` uses for
// something that didn't happen.
double median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double maximum(const std::vector<double>& values) {
    // The empty case must be caught first, as there is no largest element to dereference.
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

void report(const char* label, const std::vector<Moments>& runs, double baseline) {
    // Collects one moment over all runs and leaves out the runs in which it didn't happen, so that
    // their -1 doesn't pull the median down.
    const auto column = [&](double Moments::*moment) {
        std::vector<double> values;
        for (const auto& run : runs) {
            if (run.*moment >= 0) {
                values.push_back(run.*moment);
            }
        }
        return values;
    };
    const auto total = column(&Moments::keyFrameAtIPad);
    std::vector<double> opens;
    for (const auto& run : runs) {
        opens.push_back(run.encoderOpens);
    }
    // The goal is held against the slowest run, so a single one of 300 ms or more misses it
    // whatever the median. With a baseline of 120 ms, a median of 180 prints as 1.50x.
    std::printf("%-16s median %6.1f ms  max %6.1f ms  (goal < 300 ms: %s)  median/baseline %.2fx"
                "  encoder opens median %.0f max %.0f\n",
                label, median(total), maximum(total), maximum(total) < 300 ? "met" : "MISSED",
                baseline > 0 ? median(total) / baseline : 0.0, median(opens), maximum(opens));
    // Medians of each moment after the request (the encoder opens on its own thread once the
    // first frame reaches it).
    std::printf("  at (median ms): ");
    // A rebuild that creates no display has nothing to show here, and the part is left out. The
    // medians are taken separately, so the begin and end printed may come from different runs.
    if (!column(&Moments::displayCreateBegin).empty()) {
        std::printf("display creation %.1f-%.1f, ", median(column(&Moments::displayCreateBegin)),
                    median(column(&Moments::displayCreateEnd)));
    }
    std::printf(
        "capture start %.1f-%.1f, first frame captured %.1f, last encoder open %.1f-%.1f, "
        "its first key frame at the iPad %.1f\n",
        median(column(&Moments::captureStartCall)), median(column(&Moments::captureStarted)),
        median(column(&Moments::firstFrameCaptured)), median(column(&Moments::encoderOpenBegin)),
        median(column(&Moments::encoderOpenEnd)), median(total));
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        return 2;
    }
    // These three are declared before the rig and so destroyed after it. The coordinator made in
    // `create` holds references to them.
    Timeline timeline;
    std::unique_ptr<TimedVirtualDisplays> displays;
    std::unique_ptr<TimedCapture> capture;
    session::testing::DesktopSessionRig::Options rigOptions;
    rigOptions.screen = {1920, 1080};
    rigOptions.ipad = options.ipad;
    rigOptions.mode = protocol::DisplayMode::mirror;
    // `frameAtIPad` needs just the flags and the timestamp of a packet, so the pictures don't have
    // to be decoded.
    rigOptions.decodeVideo = false;
    rigOptions.onVideoFrame = [&](const protocol::VideoFramePacket& p) {
        timeline.frameAtIPad(p);
    };
    // Builds the coordinator from the rig's own dependencies, with the display controller and the
    // capture engine wrapped and the encoder replaced. Everything else is passed through as it is.
    rigOptions.create = [&](const session::HostUSBCoordinator::Dependencies& base) {
        displays = std::make_unique<TimedVirtualDisplays>(base.virtualDisplayController, timeline);
        capture = std::make_unique<TimedCapture>(base.captureEngine, timeline);
        // A new encoder is built because the timed factory has to go in through its constructor.
        auto encoder = std::make_shared<pipeline::RealTimeVideoEncoder>(
            std::make_shared<TimedSessionFactory>(platform::encode::makeCompressionSessionFactory(),
                                                  timeline),
            pipeline::RealTimeVideoEncoder::Options{});
        // Designated initialisers must stay in the order in which the fields are declared.
        return session::HostUSBCoordinator::create({
            .executor = base.executor,
            .clock = base.clock,
            .settingsStore = base.settingsStore,
            .encoder = encoder,
            .cgInjector = base.cgInjector,
            .keyboardInjector = base.keyboardInjector,
            .frontmostAppMonitor = base.frontmostAppMonitor,
            .displayManager = base.displayManager,
            .virtualDisplayController = *displays,
            .captureEngine = *capture,
            .sessionProvider = base.sessionProvider,
            .permissionProvider = base.permissionProvider,
            .usbmuxdSocketPath = base.usbmuxdSocketPath,
            .heartbeatTimeout = base.heartbeatTimeout,
            .deviceEventStreamProvider = base.deviceEventStreamProvider,
            .standbySocketProvider = base.standbySocketProvider,
            .modelCacheDefaults = base.modelCacheDefaults,
            .computerName = base.computerName,
            .processHostName = base.processHostName,
        });
    };
    session::testing::DesktopSessionRig host(rigOptions);
    if (!host.startStreaming()) {
        std::fprintf(stderr, "the session did not start\n");
        return 1;
    }
    // Lets a rebuild and whatever it set off run out before the next request.
    const auto settle = [&] {
        // Two conditions have to hold: half a second has passed since the call, and no
        // reconfiguration is running. If one takes 800 ms, the wait lasts 800 ms and not 500.
        const auto quietUntil = SteadyClock::now() + 500ms;
        return host.pump([&] {
            return SteadyClock::now() > quietUntil &&
                   !host.coordinator->isReconfiguringPipeline.get();
        });
    };
    // The order matters: first the old work runs out, then the timeline is armed, then the request
    // is made. Arming after the request would lose whatever it does before returning.
    const auto rebuild = [&](const std::function<void()>& request) -> std::optional<Moments> {
        if (!settle()) {
            return std::nullopt;
        }
        timeline.begin();
        request();
        std::optional<Moments> moments;
        // The predicate stores the result as it tests for it, so the value is there once the pump
        // returns. The 10 s include the quiet second after the last open.
        if (!host.pump([&] { return (moments = timeline.finished()).has_value(); }, 10s)) {
            return std::nullopt;
        }
        return moments;
    };

    std::map<std::string, std::vector<Moments>> results;
    for (int run = 0; run < options.runs; ++run) {
        // The steps depend on their order. The rig starts mirrored, so the first one rebuilds an
        // unchanged display, and the last one returns to mirroring for the next round. Ten rounds
        // make 30 rebuilds, each with at least half a second of settling and a second of quiet, so
        // 45 s at the least.
        const std::pair<const char*, std::function<void()>> steps[] = {
            {"mirror again",
             [&] {
                 host.coordinator->schedulePipelineReconfigure();
             }},
            {"mirror->extend",
             [&] {
                 host.switchMode(protocol::DisplayMode::extend);
             }},
            {"extend->mirror",
             [&] {
                 host.switchMode(protocol::DisplayMode::mirror);
             }},
        };
        for (const auto& [label, request] : steps) {
            const auto moments = rebuild(request);
            // One failed rebuild ends the program with 1 and without a report, so the printed
            // figures cover complete sets of runs.
            if (!moments) {
                std::fprintf(stderr, "%s: no key frame of the new geometry within 10 s\n", label);
                return 1;
            }
            // The label is the key under which the reports below look the runs up; a different
            // spelling there would find an empty list.
            results[label].push_back(*moments);
        }
    }
    // The sequence runs mirror -> extend -> mirror over and over; both switches are reported.
    std::vector<double> baselineTotals;
    for (const auto& moments : results["mirror again"]) {
        baselineTotals.push_back(moments.keyFrameAtIPad);
    }
    // The median of the same runs that `report` gets for "mirror again", so that line compares
    // with itself and prints 1.00x.
    const double baseline = median(baselineTotals);
    std::printf("pipeline rebuild, request -> first key frame at the iPad of the pipeline that "
                "stays\n");
    std::printf("iPad %lldx%lld, main display 1920x1080, %d runs each\n",
                static_cast<long long>(options.ipad.width),
                static_cast<long long>(options.ipad.height), options.runs);
    report("mirror again", results["mirror again"], baseline);
    report("mirror->extend", results["mirror->extend"], baseline);
    report("extend->mirror", results["extend->mirror"], baseline);
    // A missed goal shows up in the printed text alone; the exit status tells whether the
    // measurement was completed.
    return 0;
}
