#pragma once

#include "input/fake/FakeFrontmostAppMonitor.hpp"
#include "input/fake/RecordingCGEventInjector.hpp"
#include "input/fake/RecordingKeyboardEventInjector.hpp"
#include "pipeline/fake/FakeDisplayManager.hpp"
#include "pipeline/fake/FakeScreenCaptureEngine.hpp"
#include "pipeline/fake/FakeVideoEncoder.hpp"
#include "pipeline/fake/FakeVirtualDisplayController.hpp"
#include "platform/fake/ManualExecutor.hpp"
#include "platform/fake/MemoryDefaultsStore.hpp"
#include "session/HostSettingsStore.hpp"
#include "session/HostUSBCoordinator.hpp"
#include "session/PlatformDependencies.hpp"
#include "session/fake/RecordingCoordinatorExtensions.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace slatewick::session::testing {

// The main loop is a ManualExecutor whose virtual time is moved on by the real time that
// passed, so its timers fire on the real clock.
class RealTimeLoop {
public:
    void turn() {
        const auto now = std::chrono::steady_clock::now();
        executor.advance(now - last);
        last = now;
    }
    platform::ManualExecutor executor;
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

// A standby link that records what the coordinator sends on it.
class RecordingStandbySocket final : public StandbyPresenceSocket {
public:
    void sendMessage(const protocol::DisplayMessage& message) override {
        const std::lock_guard lock(mutex);
        sent.push_back(message);
    }
    std::vector<std::uint8_t> receive(std::ptrdiff_t) override { return {}; }
    void close() override { ++closeCount; }
    void closeNow() override { ++closeCount; }

    std::mutex mutex;
    std::vector<protocol::DisplayMessage> sent;
    int closeCount = 0;
};

// Every collaborator of the coordinator as a fake; the coordinator itself is built by the test
// once it has set what it needs (the session provider above all).
struct CoordinatorRig {
    explicit CoordinatorRig(platform::MainExecutor& executor, const platform::Clock& clock)
        : executor(executor), clock(clock) {
        displays.list = {mainDisplay()};
    }

    // The display a rebuild mirrors unless a test lists others.
    static pipeline::ActiveDisplayInfo mainDisplay() {
        pipeline::ActiveDisplayInfo display;
        display.displayID = 1;
        display.uuid = "MAIN-UUID";
        display.bounds = {0, 0, 1920, 1080};
        display.pixelWidth = 1920;
        display.pixelHeight = 1080;
        display.isMain = true;
        return display;
    }

    platform::MainExecutor& executor;
    const platform::Clock& clock;
    platform::MemoryDefaultsStore defaults;
    HostSettingsStore store{defaults};
    std::shared_ptr<pipeline::FakeVideoEncoder> encoder =
        std::make_shared<pipeline::FakeVideoEncoder>();
    // Takes the fake's place when set.
    std::shared_ptr<pipeline::VideoEncoder> realEncoder;
    input::RecordingCGEventInjector tablet;
    // A test that wants the real injector's events points this at its own.
    input::CGEventInjector* cgInjector = &tablet;
    input::RecordingKeyboardEventInjector keyboard;
    input::FakeFrontmostAppMonitor monitor;
    pipeline::FakeDisplayManager displays;
    pipeline::FakeVirtualDisplayController virtualDisplay;
    pipeline::FakeScreenCaptureEngine capture;
    RecordingCoordinatorExtensions extensions;
    HostUSBCoordinator::PermissionSnapshot permissions{true, {true, true}};
    // Replaces `permissions` when set.
    HostUSBCoordinator::PermissionProvider permissionProvider;
    HostUSBCoordinator::SessionProvider provider;
    std::string usbmuxdSocketPath = "/nonexistent/usbmuxd";
    std::chrono::nanoseconds heartbeatTimeout = HostUSBCoordinator::standardHeartbeatTimeout;

    std::shared_ptr<HostUSBCoordinator> build() {
        return HostUSBCoordinator::create({
            .executor = executor,
            .clock = clock,
            .settingsStore = store,
            .encoder = realEncoder ? realEncoder : encoder,
            .cgInjector = *cgInjector,
            .keyboardInjector = keyboard,
            .frontmostAppMonitor = monitor,
            .displayManager = displays,
            .virtualDisplayController = virtualDisplay,
            .captureEngine = capture,
            .extensions = extensions,
            .sessionProvider = provider,
            .permissionProvider = permissionProvider ? permissionProvider
                                                     : HostUSBCoordinator::PermissionProvider(
                                                           [this] { return permissions; }),
            .usbmuxdSocketPath = usbmuxdSocketPath,
            .heartbeatTimeout = heartbeatTimeout,
        });
    }

    // The coordinator over the desktop's real dependencies, with the rig's settings store,
    // extensions, session provider, usbmuxd path and heartbeat timeout.
    std::shared_ptr<HostUSBCoordinator> build(const PlatformDependencies& platform) {
        auto dependencies = platform.coordinatorDependencies(store, extensions, provider);
        dependencies.usbmuxdSocketPath = usbmuxdSocketPath;
        dependencies.heartbeatTimeout = heartbeatTimeout;
        return HostUSBCoordinator::create(std::move(dependencies));
    }
};

// Polls until the predicate holds, running `step` (the main loop's turn) in between.
template <typename Step, typename Predicate>
bool pumpUntil(Step step, Predicate predicate,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        step();
        if (predicate()) {
            return true;
        }
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace slatewick::session::testing
