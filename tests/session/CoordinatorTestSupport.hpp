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
#include "transport/DisplayTransportError.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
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

// A standby link that records what the coordinator sends on it. Its reads wait for what the
// test hands in and fail once the link is closed, the way a socket does.
class RecordingStandbySocket final : public StandbyPresenceSocket {
public:
    void sendMessage(const protocol::DisplayMessage& message) override {
        const std::lock_guard lock(mutex);
        sent.push_back(message);
    }
    std::vector<std::uint8_t> receive(std::ptrdiff_t maxLength) override {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return !incoming.empty() || closeCount > 0; });
        if (incoming.empty()) {
            throw transport::DisplayTransportError::disconnected();
        }
        const auto length = std::min<std::size_t>(incoming.size(), maxLength);
        std::vector<std::uint8_t> chunk(incoming.begin(), incoming.begin() + length);
        incoming.erase(incoming.begin(), incoming.begin() + length);
        return chunk;
    }
    void close() override { closeNow(); }
    void closeNow() override {
        {
            const std::lock_guard lock(mutex);
            ++closeCount;
        }
        changed.notify_all();
    }

    // What the iPad application sends on the link.
    void deliver(const protocol::DisplayMessage& message) { deliverBytes(encodeMessage(message)); }
    void deliverBytes(const std::vector<std::uint8_t>& bytes) {
        {
            const std::lock_guard lock(mutex);
            incoming.insert(incoming.end(), bytes.begin(), bytes.end());
        }
        changed.notify_all();
    }
    bool isClosed() {
        const std::lock_guard lock(mutex);
        return closeCount > 0;
    }
    std::vector<protocol::DisplayMessage> sentMessages() {
        const std::lock_guard lock(mutex);
        return sent;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<protocol::DisplayMessage> sent;
    std::vector<std::uint8_t> incoming;
    int closeCount = 0;
};

// Stands for the iPad applications on the standby port: each link it opens is kept for the
// test, which makes it answer, stay silent or close. `refuse` makes the next opens fail.
class FakeStandbyLinks {
public:
    StandbySocketProvider provider() {
        return [this](transport::USBMuxClient&, std::int64_t deviceID) {
            const std::lock_guard lock(mutex);
            if (refuse) {
                throw *refuse;
            }
            auto link = std::make_shared<RecordingStandbySocket>();
            if (const auto answer = identities.find(deviceID); answer != identities.end()) {
                link->deliver(answer->second);
            }
            opened.push_back({deviceID, link});
            return link;
        };
    }
    std::size_t count() {
        const std::lock_guard lock(mutex);
        return opened.size();
    }
    std::pair<std::int64_t, std::shared_ptr<RecordingStandbySocket>> at(std::size_t index) {
        const std::lock_guard lock(mutex);
        return opened.at(index);
    }
    // Every later link to this device introduces itself at once.
    void answerAs(std::int64_t deviceID, protocol::DeviceIdentityPacket identity) {
        const std::lock_guard lock(mutex);
        identities[deviceID] = std::move(identity);
    }
    void setRefusal(std::optional<transport::DisplayTransportError> error) {
        const std::lock_guard lock(mutex);
        refuse = std::move(error);
    }
    void reset() {
        const std::lock_guard lock(mutex);
        opened.clear();
        identities.clear();
        refuse.reset();
    }

private:
    std::mutex mutex;
    std::vector<std::pair<std::int64_t, std::shared_ptr<RecordingStandbySocket>>> opened;
    std::map<std::int64_t, protocol::DeviceIdentityPacket> identities;
    std::optional<transport::DisplayTransportError> refuse;
};

// Holds blocking work (a session connect) until the test opens it.
class Gate {
public:
    void wait() {
        std::unique_lock lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
        --waiting;
        changed.notify_all();
    }
    void setOpen(bool value) {
        {
            const std::lock_guard lock(mutex);
            open = value;
        }
        changed.notify_all();
    }
    int waiters() {
        const std::lock_guard lock(mutex);
        return waiting;
    }
    // Opens until every waiter has gone, then closes again.
    void letThrough() {
        std::unique_lock lock(mutex);
        open = true;
        changed.notify_all();
        changed.wait(lock, [&] { return waiting == 0; });
        open = false;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int waiting = 0;
};

// usbmuxd's event stream as the test writes it: each stream the coordinator opens becomes the
// current one; the test accepts (listen), attaches, detaches or fails it.
class FakeDeviceEvents {
public:
    HostUSBCoordinator::DeviceEventStreamProvider provider() {
        return [this](std::function<void()> onListening) {
            const std::lock_guard lock(mutex);
            transport::USBMuxEventStream::Stream stream;
            current = stream.continuation();
            listening = std::move(onListening);
            ++opened;
            return transport::USBMuxEventStream(std::move(stream), std::thread());
        };
    }
    // usbmuxd accepted the current stream's request.
    void listen() {
        std::function<void()> accepted;
        {
            const std::lock_guard lock(mutex);
            accepted = listening;
        }
        accepted();
    }
    void attach(const transport::USBMuxDevice& device) {
        const std::lock_guard lock(mutex);
        current->yield(transport::USBMuxEvent::attached(device));
    }
    void detach(std::int64_t deviceID) {
        const std::lock_guard lock(mutex);
        current->yield(transport::USBMuxEvent::detached(deviceID));
    }
    void fail(const std::string& message) {
        const std::lock_guard lock(mutex);
        current->finish(
            std::make_exception_ptr(transport::DisplayTransportError::usbmuxdError(message)));
    }
    int openCount() {
        const std::lock_guard lock(mutex);
        return opened;
    }

private:
    std::mutex mutex;
    std::optional<transport::USBMuxEventStream::Stream::Continuation> current;
    std::function<void()> listening;
    int opened = 0;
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
    // A test that wants the real keyboard injector's events points this at its own.
    input::KeyboardEventInjector* keyboardInjector = &keyboard;
    input::FakeFrontmostAppMonitor monitor;
    pipeline::FakeDisplayManager displays;
    pipeline::FakeVirtualDisplayController virtualDisplay;
    pipeline::FakeScreenCaptureEngine capture;
    FakeDeviceEvents deviceEvents;
    FakeStandbyLinks standbyLinks;
    // usbmuxd's own event stream and standby links at usbmuxdSocketPath instead of the fakes.
    bool realPresence = false;
    std::string computerName = "Test Desk";
    std::string processHostName = "testhost";
    // Replaces the settings store's defaults for the model cache when set.
    platform::DefaultsStore* modelCacheDefaults = nullptr;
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
            .keyboardInjector = *keyboardInjector,
            .frontmostAppMonitor = monitor,
            .displayManager = displays,
            .virtualDisplayController = virtualDisplay,
            .captureEngine = capture,
            .sessionProvider = provider,
            .permissionProvider = permissionProvider ? permissionProvider
                                                     : HostUSBCoordinator::PermissionProvider(
                                                           [this] { return permissions; }),
            .usbmuxdSocketPath = usbmuxdSocketPath,
            .heartbeatTimeout = heartbeatTimeout,
            .deviceEventStreamProvider = realPresence
                                             ? HostUSBCoordinator::DeviceEventStreamProvider()
                                             : deviceEvents.provider(),
            .standbySocketProvider =
                realPresence ? StandbySocketProvider() : standbyLinks.provider(),
            .modelCacheDefaults = modelCacheDefaults,
            .computerName = [this] { return computerName; },
            .processHostName = [this] { return processHostName; },
        });
    }

    // The coordinator over the desktop's real dependencies, with the rig's settings store,
    // session provider, usbmuxd path and heartbeat timeout.
    std::shared_ptr<HostUSBCoordinator> build(const PlatformDependencies& platform) {
        auto dependencies = platform.coordinatorDependencies(store, provider);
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
