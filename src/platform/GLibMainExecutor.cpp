#include "platform/GLibMainExecutor.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"

#include <glib.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace slatewick::platform {

namespace {

const Log& executorLog() {
    static const NeverDestroyed<Log> log("com.tallowfen.slatewicknova", "MainExecutor");
    return *log;
}

class SourceTimerState final : public Timer::State {
public:
    explicit SourceTimerState(GSource* source) : source_(source) {}
    ~SourceTimerState() override { g_source_unref(source_); }
    SourceTimerState(const SourceTimerState&) = delete;
    SourceTimerState& operator=(const SourceTimerState&) = delete;

protected:
    // Frees the work and its captures now rather than when the delay would have ended.
    void cancelled() override { g_source_destroy(source_); }

private:
    GSource* source_;
};

} // namespace

struct GLibMainExecutor::Impl {
    struct Entry {
        Impl* impl;
        GSource* source;
        std::shared_ptr<SourceTimerState> timer;
        Work work;
    };

    GMainContext* context = g_main_context_default();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    std::thread::id mainThread = std::this_thread::get_id();
    std::mutex mutex;
    std::unordered_set<GSource*> live;

    static gboolean dispatch(gpointer data) {
        auto* entry = static_cast<Entry*>(data);
        if (entry->timer->tryFire()) {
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
            const std::lock_guard lock(entry->impl->mutex);
            entry->impl->live.erase(entry->source);
        }
        delete entry;
    }

    Timer schedule(Duration delay, Work work) {
        GSource* source;
        if (delay <= Duration::zero()) {
            source = g_idle_source_new();
        } else {
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
            source = g_timeout_source_new(
                static_cast<guint>(std::min<long long>(ms, std::numeric_limits<guint>::max())));
        }
        // Posted work must not starve behind I/O sources, nor they behind it.
        g_source_set_priority(source, G_PRIORITY_DEFAULT);
        auto timer = std::make_shared<SourceTimerState>(source);
        auto entry = std::make_unique<Entry>(Entry{this, source, timer, std::move(work)});
        g_source_set_callback(source, &Impl::dispatch, entry.release(), &Impl::destroy);
        {
            const std::lock_guard lock(mutex);
            live.insert(source);
        }
        g_source_attach(source, context);
        return Timer(std::move(timer));
    }

    ~Impl() {
        std::vector<GSource*> remaining;
        {
            const std::lock_guard lock(mutex);
            for (GSource* source : live) {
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

GLibMainExecutor::GLibMainExecutor() : impl_(std::make_unique<Impl>()) {}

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
