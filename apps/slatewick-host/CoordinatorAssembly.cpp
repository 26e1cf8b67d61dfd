#include "CoordinatorAssembly.hpp"

#include "input/ActiveWindowAppMonitor.hpp"
#include "input/CGEventInjector.hpp"
#include "input/HostApplicationID.hpp"
#include "input/KeyboardEventInjector.hpp"
#include "pipeline/PlatformDisplayManager.hpp"
#include "pipeline/PlatformScreenCaptureEngine.hpp"
#include "pipeline/PlatformVirtualDisplayController.hpp"
#include "pipeline/RealTimeVideoEncoder.hpp"
#include "platform/Clock.hpp"
#include "platform/activewindow/ActiveWindowSourceFactory.hpp"
#include "platform/capture/CaptureBackend.hpp"
#include "platform/display/DisplayListBackend.hpp"
#include "platform/display/virtual/VirtualDisplayBackend.hpp"
#include "platform/encode/CompressionSession.hpp"
#include "platform/events/EventPosterFactory.hpp"

#include <stdexcept>

namespace slatewick::app {
namespace {

// Stands in for the presence, permission, settings and telemetry work until it is wired in:
// the session road runs, nothing finds an iPad by itself.
class InterimCoordinatorExtensions final : public session::CoordinatorExtensions {
public:
    void probeStandby() override {}
    void startDevicePresence() override {}
    void stopDevicePresence() override {}
    void schedulePermissionPoll() override {}
    void cancelPermissionPoll() override {}
    void checkPermissions() override {}
    void recordDeviceIdentity(const protocol::DeviceIdentityPacket&,
                              const std::optional<std::string>&) override {}
    void updateSettings(session::IPadSettingsChange,
                        const std::function<void(session::HostSettings&)>&) override {}
    void publishTelemetry() override {}
    core::WorkspaceConfig currentClientWorkspaceConfig() override {
        return core::defaultWorkspaceConfig();
    }
};

class DesktopCoordinatorAssembly final : public CoordinatorAssembly {
public:
    DesktopCoordinatorAssembly(platform::MainExecutor& executor, platform::DefaultsStore& defaults)
        : executor_(executor), settingsStore_(defaults),
          posters_(platform::events::makeEventPosters()),
          tablet_(input::CGEventInjector::defaultDeviceID, *posters_.pointer,
                  [] { return static_cast<double>(platform::Clock::system().uptimeNow()) / 1e9; }),
          keyboard_(*posters_.keys), windowSource_(platform::makeActiveWindowSource(executor)),
          monitor_(*windowSource_, std::string(input::hostApplicationID)),
          displayBackend_(platform::display::makeDisplayListBackend({}, executor)),
          displays_(*displayBackend_, executor),
          virtualDisplays_(executor, platform::display::makeVirtualDisplayBackend()),
          captureBackend_(requireCapture(platform::capture::makeCaptureBackend())),
          capture_(*captureBackend_, displays_, executor, platform::Clock::system()) {
        auto encoder = std::make_shared<pipeline::RealTimeVideoEncoder>(
            platform::encode::makeCompressionSessionFactory(),
            pipeline::RealTimeVideoEncoder::Options{2, 0});
        coordinator_ = session::HostUSBCoordinator::create({
            .executor = executor,
            .clock = platform::Clock::system(),
            .settingsStore = settingsStore_,
            .encoder = std::move(encoder),
            .cgInjector = tablet_,
            .keyboardInjector = keyboard_,
            .frontmostAppMonitor = monitor_,
            .displayManager = displays_,
            .virtualDisplayController = virtualDisplays_,
            .captureEngine = capture_,
            .extensions = extensions_,
            .sessionProvider = session::HostUSBCoordinator::defaultSessionProvider(),
            .permissionProvider = session::HostUSBCoordinator::desktopPermissionProvider(
                [this] { return capture_.hasScreenCapturePermission(); }),
        });
    }

    ~DesktopCoordinatorAssembly() override {
        coordinator_->shutdown();
        coordinator_.reset();
    }

    const std::shared_ptr<session::HostUSBCoordinator>& coordinator() const override {
        return coordinator_;
    }
    session::HostSettingsStore& settingsStore() override { return settingsStore_; }

    void setDisplayMode(protocol::DisplayMode mode) override {
        auto settings = coordinator_->settings.get();
        if (settings.displayMode == mode) {
            return;
        }
        settings.displayMode = mode;
        coordinator_->settings.set(settings);
        coordinator_->scheduleDeferredSave();
        if (coordinator_->activeClient()) {
            coordinator_->schedulePipelineReconfigure();
        }
    }

private:
    static std::unique_ptr<platform::capture::CaptureBackend>
    requireCapture(std::unique_ptr<platform::capture::CaptureBackend> backend) {
        if (!backend) {
            throw std::runtime_error("no screen capture on this desktop");
        }
        return backend;
    }

    platform::MainExecutor& executor_;
    session::HostSettingsStore settingsStore_;
    platform::events::EventPosters posters_;
    input::CGEventInjector tablet_;
    input::KeyboardEventInjector keyboard_;
    std::unique_ptr<platform::ActiveWindowSource> windowSource_;
    input::ActiveWindowAppMonitor monitor_;
    std::unique_ptr<platform::display::DisplayListBackend> displayBackend_;
    pipeline::PlatformDisplayManager displays_;
    pipeline::PlatformVirtualDisplayController virtualDisplays_;
    std::unique_ptr<platform::capture::CaptureBackend> captureBackend_;
    pipeline::PlatformScreenCaptureEngine capture_;
    InterimCoordinatorExtensions extensions_;
    // Last: released first, while everything it borrows still exists.
    std::shared_ptr<session::HostUSBCoordinator> coordinator_;
};

} // namespace

std::unique_ptr<CoordinatorAssembly> assembleCoordinator(platform::MainExecutor& executor,
                                                         platform::DefaultsStore& defaults) {
    return std::make_unique<DesktopCoordinatorAssembly>(executor, defaults);
}

} // namespace slatewick::app
