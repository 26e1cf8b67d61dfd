#pragma once

#include "platform/Clock.hpp"
#include "platform/MainExecutor.hpp"

#include <memory>

namespace slatewick::platform {

// The real main executor on the GLib default main context, which the window, web view and
// tray share. The thread that constructs it is the main thread. Work still queued when it is
// destroyed is discarded. Delays end at the clock's continuous instant plus the delay, so they
// keep counting while the machine sleeps.
class GLibMainExecutor final : public MainExecutor {
public:
    explicit GLibMainExecutor(const Clock& clock = Clock::system());
    ~GLibMainExecutor() override;
    GLibMainExecutor(const GLibMainExecutor&) = delete;
    GLibMainExecutor& operator=(const GLibMainExecutor&) = delete;

    void post(Work work) override;
    Timer postAfter(Duration delay, Work work) override;
    bool isMainThread() const override;

    // Runs the main loop on the calling thread until quit; quit may be called from any thread.
    void run();
    void quit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace slatewick::platform
