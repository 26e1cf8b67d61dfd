#pragma once

#include "platform/Timer.hpp"

#include <chrono>
#include <functional>

namespace slatewick::platform {

// The main thread's work loop: everything the coordinator, windows and bridges do runs here.
// post and postAfter may be called from any thread; work runs on the main thread, posts in
// the order they were made. An exception escaping work is logged, not propagated.
// GLibMainExecutor runs it on the GLib default main context; ManualExecutor on a virtual clock.
class MainExecutor {
public:
    using Work = std::function<void()>;
    using Duration = std::chrono::nanoseconds;

    virtual ~MainExecutor() = default;

    virtual void post(Work work) = 0;
    virtual Timer postAfter(Duration delay, Work work) = 0;
    virtual bool isMainThread() const = 0;
};

} // namespace slatewick::platform
