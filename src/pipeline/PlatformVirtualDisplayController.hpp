#pragma once

#include "pipeline/VirtualDisplayController.hpp"
#include "platform/MainExecutor.hpp"
#include "platform/Observable.hpp"
#include "platform/SerialQueue.hpp"
#include "platform/display/virtual/VirtualDisplayBackend.hpp"

#include <functional>
#include <memory>

namespace slatewick::pipeline {

// The virtual display of extended mode on a platform backend: at most one display at a time,
// each with its generation, so that the report of a display that was already replaced or
// dropped is ignored. Main thread only; the backend's termination report hops through the
// controller's queue to the main thread.
class PlatformVirtualDisplayController final : public VirtualDisplayController {
public:
    // A null backend (no window system) makes every creation fail.
    PlatformVirtualDisplayController(
        platform::MainExecutor& mainExecutor,
        std::unique_ptr<platform::display::VirtualDisplayBackend> backend);
    ~PlatformVirtualDisplayController() override;
    PlatformVirtualDisplayController(const PlatformVirtualDisplayController&) = delete;
    PlatformVirtualDisplayController& operator=(const PlatformVirtualDisplayController&) = delete;

    std::uint64_t generation() const override { return generation_; }
    std::optional<VirtualDisplayHandle> activeHandle() const override {
        return activeHandle_.get();
    }
    platform::Observable<std::optional<VirtualDisplayHandle>>& activeHandlePublisher() {
        return activeHandle_;
    }
    VirtualDisplayHandle createDisplay(std::int64_t width, std::int64_t height,
                                       double refreshRateHz) override;
    void releaseVirtualDisplay() override;
    void setOnUnexpectedTermination(TerminationHandler handler) override {
        onUnexpectedTermination_ = std::move(handler);
    }
    // Called on the main thread with each new display before createDisplay returns, so that
    // whoever lists displays learns of it before anything re-reads the list.
    void setOnDisplayCreated(std::function<void(const VirtualDisplayHandle&)> handler) {
        onDisplayCreated_ = std::move(handler);
    }

private:
    void handleDisplayTermination(std::uint64_t displayGeneration);

    platform::MainExecutor& mainExecutor_;
    std::unique_ptr<platform::display::VirtualDisplayBackend> backend_;
    std::uint64_t generation_ = 0;
    platform::Observable<std::optional<VirtualDisplayHandle>> activeHandle_;
    TerminationHandler onUnexpectedTermination_;
    std::function<void(const VirtualDisplayHandle&)> onDisplayCreated_;
    // Declared before the display: the display's watch, which posts here, ends first.
    platform::SerialQueue queue_{"com.tallowfen.slatewicknova.virtualdisplay"};
    std::unique_ptr<platform::display::VirtualDisplay> virtualDisplay_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace slatewick::pipeline
