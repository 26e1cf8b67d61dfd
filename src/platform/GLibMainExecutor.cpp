#include "platform/GLibMainExecutor.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <mutex>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <utility>
#include <vector>

namespace slatewick::platform {

namespace {

const Log& executorLog() {
    static const NeverDestroyed<Log> log("com.tallowfen.slatewicknova", "MainExecutor");
    return *log;
}

// A source that becomes ready when its timer descriptor expires. GLib watches the descriptor;
// it is closed only when the source is finalized, once GLib no longer polls it.
struct TimerFdSource {
    GSource base;
    int fd;
};

gboolean dispatchTimerFd(GSource*, GSourceFunc callback, gpointer data) {
    return callback != nullptr ? callback(data) : G_SOURCE_REMOVE;
}

void finalizeTimerFd(GSource* source) {
    close(reinterpret_cast<TimerFdSource*>(source)->fd);
}

GSourceFuncs timerFdFuncs = {nullptr,          nullptr, &dispatchTimerFd,
                             &finalizeTimerFd, nullptr, nullptr};

// GLib's own timeouts run on CLOCK_MONOTONIC, which stops while the machine sleeps; a time limit
// must keep counting through sleep, so the deadline is an absolute instant of CLOCK_BOOTTIME.
// Null when no descriptor can be had.
GSource* newContinuousTimerSource(std::uint64_t deadlineNs) {
    const int fd = timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(deadlineNs / 1'000'000'000u);
    spec.it_value.tv_nsec = static_cast<long>(deadlineNs % 1'000'000'000u);
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) {
        close(fd);
        return nullptr;
    }
    GSource* source = g_source_new(&timerFdFuncs, sizeof(TimerFdSource));
    reinterpret_cast<TimerFdSource*>(source)->fd = fd;
    g_source_add_unix_fd(source, fd, G_IO_IN);
    return source;
}

class SourceTimerState final : public Timer::State {
public:
    // Takes over the caller's reference to the source.
    explicit SourceTimerState(GSource* source) : source_(source) {}
    ~SourceTimerState() override {
        if (source_ != nullptr) {
            g_source_unref(source_);
        }
    }
    SourceTimerState(const SourceTimerState&) = delete;
    SourceTimerState& operator=(const SourceTimerState&) = delete;

    // On the main thread once the work is due: it can no longer be cancelled, so the source and
    // its descriptor need not wait for the last handle to go.
    void releaseSource() { g_source_unref(std::exchange(source_, nullptr)); }

protected:
    // Frees the work and its captures now rather than when the delay would have ended.
    void cancelled() override {
        GSource* source = std::exchange(source_, nullptr);
        g_source_destroy(source);
        g_source_unref(source);
    }

private:
    GSource* source_;
};

} // namespace

struct GLibMainExecutor::Impl {
    // Shared with every entry: a cancel on another thread may finish destroying its source
    // while the executor is already gone.
    struct LiveSources {
        std::mutex mutex;
        std::unordered_set<GSource*> sources;
    };

    struct Entry {
        std::shared_ptr<LiveSources> live;
        GSource* source;
        std::shared_ptr<SourceTimerState> timer;
        Work work;
    };

    explicit Impl(const Clock& executorClock) : clock(executorClock) {}

    const Clock& clock;
    GMainContext* context = g_main_context_default();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread::id mainThread = std::this_thread::get_id();
    const std::shared_ptr<LiveSources> live = std::make_shared<LiveSources>();

    static gboolean dispatch(gpointer data) {
        auto* entry = static_cast<Entry*>(data);
        if (entry->timer->tryFire()) {
            entry->timer->releaseSource();
            try {
                entry->work();
            } catch (const std::exception& e) {
                executorLog().fault("main-thread work threw: {}", e.what());
            } catch (...) {
                executorLog().fault("main-thread work threw a non-standard exception");
            }
        }
        return G_SOURCE_REMOVE;
    }

    static void destroy(gpointer data) {
        auto* entry = static_cast<Entry*>(data);
        {
            const std::lock_guard lock(entry->live->mutex);
            entry->live->sources.erase(entry->source);
        }
        delete entry;
    }

    GSource* newTimerSource(Duration delay) const {
        const auto now = clock.continuousNow();
        const auto ns = static_cast<std::uint64_t>(delay.count());
        const auto deadline = ns > std::numeric_limits<std::uint64_t>::max() - now
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : now + ns;
        if (GSource* source = newContinuousTimerSource(deadline)) {
            return source;
        }
        // Out of descriptors: late work on the monotonic clock beats lost work.
        executorLog().fault("no timer descriptor ({}); the delay stops while the machine sleeps",
                            std::strerror(errno));
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
        return g_timeout_source_new(
            static_cast<guint>(std::min<long long>(ms, std::numeric_limits<guint>::max())));
    }

    Timer schedule(Duration delay, Work work) {
        GSource* source = delay <= Duration::zero() ? g_idle_source_new() : newTimerSource(delay);
        // Posted work must not starve behind I/O sources, nor they behind it.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        auto timer = std::make_shared<SourceTimerState>(source);
        auto entry = std::make_unique<Entry>(Entry{live, source, timer, std::move(work)});
        g_source_set_callback(source, &Impl::dispatch, entry.release(), &Impl::destroy);
        {
            const std::lock_guard lock(live->mutex);
            live->sources.insert(source);
        }
        g_source_attach(source, context);
        return Timer(std::move(timer));
    }

    ~Impl() {
        std::vector<GSource*> remaining;
        {
            const std::lock_guard lock(live->mutex);
            for (GSource* source : live->sources) {
                remaining.push_back(g_source_ref(source));
            }
        }
        for (GSource* source : remaining) {
            g_source_destroy(source);
            g_source_unref(source);
        }
        g_main_loop_unref(loop);
    }
};

GLibMainExecutor::GLibMainExecutor(const Clock& clock) : impl_(std::make_unique<Impl>(clock)) {}

GLibMainExecutor::~GLibMainExecutor() = default;

void GLibMainExecutor::post(Work work) {
    impl_->schedule(Duration::zero(), std::move(work));
}

Timer GLibMainExecutor::postAfter(Duration delay, Work work) {
    return impl_->schedule(delay, std::move(work));
}

bool GLibMainExecutor::isMainThread() const {
    return std::this_thread::get_id() == impl_->mainThread;
}

void GLibMainExecutor::run() {
    g_main_loop_run(impl_->loop);
}

void GLibMainExecutor::quit() {
    g_main_loop_quit(impl_->loop);
}

} // namespace slatewick::platform
