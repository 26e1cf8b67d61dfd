#include "pipeline/PlatformVirtualDisplayController.hpp"

#include "platform/Log.hpp"

#include <cstdio>
#include <random>

namespace slatewick::pipeline {

namespace {

std::string randomUUIDText() {
    std::random_device device;
    unsigned char b[16];
    for (auto& byte : b) {
        byte = static_cast<unsigned char>(device());
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

} // namespace

PlatformVirtualDisplayController::PlatformVirtualDisplayController(
    platform::MainExecutor& mainExecutor,
    std::unique_ptr<platform::display::VirtualDisplayBackend> backend)
    : mainExecutor_(mainExecutor), backend_(std::move(backend)), activeHandle_(mainExecutor, {}) {}

PlatformVirtualDisplayController::~PlatformVirtualDisplayController() {
    virtualDisplay_.reset();
}

VirtualDisplayHandle PlatformVirtualDisplayController::createDisplay(std::int64_t width,
                                                                     std::int64_t height,
                                                                     double refreshRateHz) {
    const std::uint64_t displayGeneration = ++generation_;
    virtualDisplay_.reset();
    activeHandle_.set(std::nullopt);

    const auto modes = makeModeList(width, height, refreshRateHz);
    const VirtualDisplayMode& native = modes.back();
    if (!backend_) {
        throw VirtualDisplayError(VirtualDisplayError::Code::creationFailed);
    }
    // The HiDPI modes at their pixel sizes (twice their points), the one at scale 1 first. The
    // display shows the native mode, the size the stream is built for.
    std::vector<platform::display::VirtualDisplaySize> offered;
    for (const auto& mode : modes) {
        if (mode.isHiDPI) {
            offered.push_back({2 * mode.width, 2 * mode.height});
        }
    }
    backend_->offerModes(std::move(offered));
    // Called on a backend thread: hop through the queue to the main thread, where the
    // generation decides whether the report still matters.
    auto onTerminated = [this, weak = std::weak_ptr<int>(alive_), displayGeneration] {
        queue_.async([this, weak, displayGeneration] {
            mainExecutor_.post([this, weak, displayGeneration] {
                if (weak.lock()) {
                    handleDisplayTermination(displayGeneration);
                }
            });
        });
    };
    try {
        virtualDisplay_ =
            backend_->create(native.width, native.height, refreshRateHz, onTerminated);
    } catch (const platform::display::VirtualDisplayCreationError& error) {
        platform::Log("com.tallowfen.slatewicknova", "VirtualDisplay")
            .error("Virtual display creation failed: {}", error.what());
        throw VirtualDisplayError(VirtualDisplayError::Code::creationFailed, error.what());
    }
    if (!virtualDisplay_ || virtualDisplay_->displayID() == 0) {
        virtualDisplay_.reset();
        throw VirtualDisplayError(VirtualDisplayError::Code::creationFailed);
    }
    // Points are the desktop's units: pixels on X11, logical pixels on a scaled compositor.
    const auto rect = virtualDisplay_->rect();
    VirtualDisplayHandle handle{
        virtualDisplay_->displayID(),  "SESSION-" + randomUUIDText(), rect.width, rect.height,
        virtualDisplay_->pixelWidth(), virtualDisplay_->pixelHeight()};
    activeHandle_.set(handle);
    if (onDisplayCreated_) {
        onDisplayCreated_(handle);
    }
    return handle;
}

void PlatformVirtualDisplayController::releaseVirtualDisplay() {
    ++generation_;
    virtualDisplay_.reset();
    activeHandle_.set(std::nullopt);
}

void PlatformVirtualDisplayController::handleDisplayTermination(std::uint64_t displayGeneration) {
    const auto handle = activeHandle_.get();
    if (displayGeneration != generation_ || !handle) {
        return;
    }
    ++generation_;
    virtualDisplay_.reset();
    activeHandle_.set(std::nullopt);
    if (onUnexpectedTermination_) {
        onUnexpectedTermination_(handle->displayID, displayGeneration);
    }
}

} // namespace slatewick::pipeline
