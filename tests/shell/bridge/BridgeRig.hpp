/*
 * Wires a DesktopUIBridge to a coordinator and to fakes that tests can change and inspect. The
 * coordinator is built along with the rig, while the bridge exists only after makeBridge(). Both
 * get the same executor, so a test that runs it drives the work of both.
 */
#pragma once

#include "platform/desktop/fake/FakeDesktopServices.hpp"
#include "session/CoordinatorTestSupport.hpp"
#include "shell/bridge/DesktopUIBridge.hpp"
#include "shell/bridge/fake/FakePageUpdateChecker.hpp"

#include <memory>
#include <vector>

namespace slatewick::shell::testing {

// A coordinator with every collaborator faked, on the virtual clock, and the fakes a bridge
// over it needs. Destroying it shuts the coordinator down after the bridge has gone.
struct BridgeRig {
    // Runs what building the coordinator queued, so that a bridge starts over one that has
    // settled.
    BridgeRig() { executor.runUntilIdle(); }
    ~BridgeRig() {
        bridge.reset();
        coordinator->shutdown();
    }

    // The settings callback captures this, so the rig must stay where it is and outlive the
    // bridge.
    std::shared_ptr<DesktopUIBridge> makeBridge() {
        bridge = DesktopUIBridge::create({
            .executor = executor,
            .coordinator = coordinator,
            .updateChecker = updates,
            .displayManager = rig.displays,
            .encoder = rig.encoder,
            .clipboard = clipboard,
            .runningApplications = runningApps,
            .applicationPicker = picker,
            .loginItem = loginItem,
            .openSystemSettings = [this](SystemSettingsTarget t) { opened.push_back(t); },
            .pencilCatalog = catalog,
            .appInfo = {"1.2.3", "45"},
            .preferredLanguages = {"de-CH", "en"},
            .hostApplicationID = "com.tallowfen.slatewicknova",
        });
        return bridge;
    }

    // Members are initialised in this order: the executor goes into rig and rig builds
    // coordinator, so each must stay above its user.
    platform::ManualExecutor executor;
    session::testing::CoordinatorRig rig{executor, executor.clock()};
    std::shared_ptr<session::HostUSBCoordinator> coordinator = rig.build();
    fake::FakePageUpdateChecker updates;
    platform::fake::FakeClipboard clipboard;
    platform::fake::FakeRunningApplicationList runningApps;
    platform::fake::FakeApplicationPicker picker;
    platform::fake::FakeLoginItem loginItem;
    std::vector<SystemSettingsTarget> opened;
    input::PencilCatalog catalog;
    std::shared_ptr<DesktopUIBridge> bridge;
};

} // namespace slatewick::shell::testing
