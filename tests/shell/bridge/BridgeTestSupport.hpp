/*
 * Lets tests talk to the bridge as the page does and read back what it answers. A test posts JSON
 * text, the bridge acts on the coordinator or the fakes, and its answers arrive as scripts in
 * FakeWebView, which decodes them into named events. The fixture owns the rig and the view and
 * runs the executor after each post.
 */
#pragma once

#include "shell/bridge/BridgeRig.hpp"
#include "support/CheckoutResources.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace slatewick::shell::testing {

// The main window's web view as the bridge sees it; keeps every script and reads the events
// back out of them.
class FakeWebView final : public DesktopWebViewControl {
public:
    struct Event {
        std::string name;
        nlohmann::json payload;
    };

    void evaluateJavaScript(const std::string& script) override { scripts.push_back(script); }
    std::string currentURI() const override { return uri; }
    std::optional<RecordingOwner> recordingOwner() const override { return owner; }
    void setRecordingOwner(std::optional<RecordingOwner> o) override { owner = o; }
    void updateRecordingMonitor() override { ++monitorUpdates; }
    void applyWindowMetrics(bool force) override { metrics.push_back(force); }
    void setInteractiveExclusionRects(std::vector<core::DisplayRect> r) override {
        rects = std::move(r);
        ++rectUpdates;
    }
    void setSidebarNavBottomY(double y) override { navBottomY = y; }
    void setSidebarWidth(double w) override { sidebarWidth = w; }
    void setSidebarVisible(bool v) override { sidebarVisible = v; }
    bool hasWindow() const override { return window; }
    bool isKeyWindow() const override { return keyWindow; }

    // Every event sent so far, decoded; a script of another form fails the test.
    std::vector<Event> events() const {
        // Ends with the quote that opens the event name, so the name starts at prefix.size().
        static const std::string prefix =
            "window.__slateWickReceive && window.__slateWickReceive(\"";
        std::vector<Event> decoded;
        for (const auto& script : scripts) {
            EXPECT_TRUE(script.starts_with(prefix) && script.ends_with(");")) << script;
            const auto nameEnd = script.find("\", ", prefix.size());
            EXPECT_NE(nameEnd, std::string::npos) << script;
            // After the name come three separator characters, a quote, a comma and a space, and
            // the script ends with two more, hence + 3 and - 5. For name a and payload {} the
            // script is 8 characters longer than the prefix, which leaves 8 - 1 - 5 = 2 for the
            // payload.
            decoded.push_back(
                {script.substr(prefix.size(), nameEnd - prefix.size()),
                 nlohmann::json::parse(script.substr(nameEnd + 3, script.size() - nameEnd - 5))});
        }
        return decoded;
    }
    std::vector<std::string> eventNames() const {
        std::vector<std::string> names;
        for (const auto& event : events()) {
            names.push_back(event.name);
        }
        return names;
    }
    std::size_t count(const std::string& name) const {
        std::size_t n = 0;
        for (const auto& event : events()) {
            n += event.name == name ? 1 : 0;
        }
        return n;
    }

    std::string uri = "slatewick://ui/index.html";
    std::vector<std::string> scripts;
    std::optional<RecordingOwner> owner;
    int monitorUpdates = 0;
    std::vector<bool> metrics;
    std::vector<core::DisplayRect> rects;
    int rectUpdates = 0;
    // Empty until the bridge calls the setter, so a test can tell a value that was refused from
    // one that was sent.
    std::optional<double> navBottomY;
    std::optional<double> sidebarWidth;
    std::optional<bool> sidebarVisible;
    bool window = true;
    bool keyWindow = true;
};

// The bridge fixture: the rig with a fake web view showing the page.
class BridgeTest : public ::testing::Test {
protected:
    // Lets go of the bridge while the view still exists; view is declared after world and would
    // otherwise be destroyed first.
    ~BridgeTest() override { world.bridge.reset(); }

    void makeBridge() {
        // bridge is a reference to world.bridge, so this assigns the pointer to the slot that
        // already holds it.
        bridge = world.makeBridge();
        bridge->setWebView(view);
    }

    // Posts a message as the page does and runs what it started.
    void post(const std::string& body) {
        // Only work that is already due runs here. The virtual clock stands still, so delayed work
        // such as a coalesced save needs executor.advance().
        bridge->decodeScriptMessage(body);
        executor.runUntilIdle();
    }

    // Must stay the first member, because the references below bind to its fields during
    // construction.
    BridgeRig world;
    platform::ManualExecutor& executor = world.executor;
    session::testing::CoordinatorRig& rig = world.rig;
    std::shared_ptr<session::HostUSBCoordinator>& coordinator = world.coordinator;
    fake::FakePageUpdateChecker& updates = world.updates;
    platform::fake::FakeClipboard& clipboard = world.clipboard;
    platform::fake::FakeRunningApplicationList& runningApps = world.runningApps;
    platform::fake::FakeApplicationPicker& picker = world.picker;
    platform::fake::FakeLoginItem& loginItem = world.loginItem;
    std::vector<SystemSettingsTarget>& opened = world.opened;
    std::shared_ptr<FakeWebView> view = std::make_shared<FakeWebView>();
    std::shared_ptr<DesktopUIBridge>& bridge = world.bridge;
};

} // namespace slatewick::shell::testing
